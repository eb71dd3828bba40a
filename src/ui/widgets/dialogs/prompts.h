#pragma once

#include <QString>

#include <QCoroTask>

class QWidget;

namespace parvelo {

/// One button of a prompt: its text and the object name tests find it by.
struct PromptButton
{
    QString text {};
    QString objectName {};
};

/// The texts and object names of one prompt; each screen keeps its own. A caller names the
/// members it uses; the others stay empty, and an empty object name leaves its part unnamed.
struct Prompt
{
    QString objectName {};
    /// The window title and the heading above the text.
    QString title {};
    QString text {};
    PromptButton accept {};
    PromptButton cancel {};
    QString titleName {};
    QString textName {};
    /// The least width of the text, so that a short question does not make a narrow window.
    int textWidth = 360;
    /// For a question whose yes cannot be taken back: Enter then answers no.
    bool enterCancels = false;
};

/// Asks `prompt.text` in a dialog modal to `parent`'s window, without blocking. Gives true
/// only when the accept button is pressed (Enter presses it unless `enterCancels`); false on
/// cancel, Esc, closing the window, or when `parent` is destroyed while it waits.
QCoro::Task<bool> confirm(QWidget *parent, Prompt prompt);

/// Shows `prompt.text` read-only in a scrollable box whose text can be selected and copied,
/// with one button, `prompt.accept`, that closes it (as do Enter and Esc). Completes when it
/// closes, or when `parent` is destroyed.
QCoro::Task<> showTextPrompt(QWidget *parent, Prompt prompt);

} // namespace parvelo

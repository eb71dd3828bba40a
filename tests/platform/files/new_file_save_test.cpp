// Saving a new file step by step over a temporary folder: whatever appears under the name or its
// ".part" between the steps is never written through, replaced or removed, and a failed or
// stopped save leaves no ".part" of its own behind.

#include "platform/files/new_file_save.h"

#include "support/async/run_task.h"
#include "support/case_name.h"
#include "support/files/file_contents.h"
#include "support/thrown_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::new_file_save_test {
namespace {

using test::readAll;
using test::writeFile;

using test::runTask;

const QString kName = u"Parvelo_Bill_Lab_ORD_1_1709613912345678.pdf"_s;

// What a step throws in these tests: the fault as the helper saw it.
struct StepRefused
{
    NewFileFault fault;
};

std::exception_ptr refusal(NewFileFault fault)
{
    return std::make_exception_ptr(StepRefused {fault});
}

std::optional<NewFileFault> faultOf(const std::function<void()> &call)
{
    const std::optional<StepRefused> refused = test::thrownBy<StepRefused>(call);
    return refused ? std::optional(refused->fault) : std::nullopt;
}

class NewFileSaveTest : public testing::Test
{
protected:
    QString folder() const { return _root.path() + u"/Documents/Bills"_s; }
    QString at(const QString &name) const { return folder() + u'/' + name; }
    NewFileSave saver() const { return NewFileSave(folder(), kName, refusal); }

    QStringList files() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::Dirs
                                            | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

private:
    QTemporaryDir _root;
};

TEST_F(NewFileSaveTest, SavesTheBytesUnderTheNameInAFolderItMakesAndLeavesNoPartFile)
{
    NewFileSave file = saver();
    const QString path = runTask(file.saveAll("%PDF-1.4 bill"));

    EXPECT_EQ(path, QDir::toNativeSeparators(at(kName)));
    EXPECT_EQ(file.path(), path);
    EXPECT_EQ(readAll(at(kName)), "%PDF-1.4 bill");
    EXPECT_EQ(files(), QStringList {kName});
}

TEST_F(NewFileSaveTest, AFileOrAPartFileUnderTheNameIsRefusedBeforeAnythingIsWritten)
{
    for (const QString &taken : QStringList {kName, kName + u".part"_s}) {
        SCOPED_TRACE(taken.toStdString());
        QTemporaryDir root;
        NewFileSave file(root.path(), kName, refusal);
        writeFile(root.path() + u'/' + taken, "earlier");

        EXPECT_EQ(faultOf([&] { runTask(file.saveAll("new")); }), NewFileFault::nameTaken);
        EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList {taken});
        EXPECT_EQ(readAll(root.path() + u'/' + taken), "earlier");
    }
}

TEST_F(NewFileSaveTest, AFolderThatIsAFileCannotBeMade)
{
    QDir().mkpath(QFileInfo(folder()).path());
    writeFile(folder(), "not a folder");
    NewFileSave file = saver();

    EXPECT_EQ(faultOf([&] { runTask(file.makeFolder()); }), NewFileFault::folderNotMade);
    EXPECT_EQ(readAll(folder()), "not a folder");
}

enum class Step { write, recheck, move };

struct RaceCase
{
    const char *name;
    // The step before which another writer puts something under the name.
    Step before;
    // What it puts there: the name itself or its ".part" file.
    const char *suffix;
    // Whether it is a link to a file that does not exist yet, which must never be written.
    bool link;
};

class NewFileSaveRaceTest : public NewFileSaveTest, public testing::WithParamInterface<RaceCase>
{
protected:
    // Where a link put under the name points: outside the folder, so its absence shows.
    QTemporaryDir _target;
};

// Another writer's file that appears between the steps wins: the step refuses, the other file
// keeps its bytes, and this save's own ".part" is gone.
TEST_P(NewFileSaveRaceTest, WhatAppearsUnderTheNameBetweenTheStepsIsNeitherWrittenNorReplaced)
{
    const RaceCase &c = GetParam();
    const QString other = at(kName + QString::fromUtf8(c.suffix));
    const QString target = _target.path() + u"/elsewhere.pdf"_s;
    const auto intrude = [&] {
        if (c.link)
            ASSERT_TRUE(QFile::link(target, other));
        else
            writeFile(other, "another save");
    };
    NewFileSave file = saver();
    runTask(file.makeFolder());
    runTask(file.checkNameFree());

    std::optional<NewFileFault> fault;
    if (c.before == Step::write)
        intrude();
    else {
        runTask(file.writePart("this save"));
        if (c.before == Step::recheck)
            intrude();
        else {
            runTask(file.recheckName());
            intrude();
        }
    }
    switch (c.before) {
    case Step::write:
        fault = faultOf([&] { runTask(file.writePart("this save")); });
        break;
    case Step::recheck:
        fault = faultOf([&] { runTask(file.recheckName()); });
        break;
    case Step::move:
        fault = faultOf([&] { runTask(file.moveIntoPlace()); });
        break;
    }

    EXPECT_EQ(fault, NewFileFault::nameTaken);
    EXPECT_EQ(files(), QStringList {QFileInfo(other).fileName()});
    if (c.link) {
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo(other).isSymLink());
    } else
        EXPECT_EQ(readAll(other), "another save");
}

INSTANTIATE_TEST_SUITE_P(Races, NewFileSaveRaceTest,
                         testing::Values(RaceCase {"partBeforeWrite", Step::write, ".part", false},
                                         RaceCase {"fileBeforeRecheck", Step::recheck, "", false},
                                         RaceCase {"fileBeforeRename", Step::move, "", false}),
                         test::CaseName());

#ifdef Q_OS_UNIX
// A link names nothing that exists, yet writing or renaming through it would put the bill
// wherever it points.
INSTANTIATE_TEST_SUITE_P(LinkRaces, NewFileSaveRaceTest,
                         testing::Values(RaceCase {"partLinkBeforeWrite", Step::write, ".part",
                                                   true},
                                         RaceCase {"fileLinkBeforeRename", Step::move, "", true}),
                         test::CaseName());
#endif

TEST_F(NewFileSaveTest, DiscardRemovesOnlyThePartFileThisSaveWrote)
{
    NewFileSave file = saver();
    runTask(file.makeFolder());
    runTask(file.checkNameFree());
    runTask(file.writePart("this save"));
    EXPECT_EQ(files(), QStringList {kName + u".part"_s});
    runTask(file.discardPart());
    EXPECT_EQ(files(), QStringList());

    // A save that wrote nothing leaves another save's ".part" where it is.
    writeFile(at(kName + u".part"_s), "another save");
    NewFileSave idle = saver();
    runTask(idle.discardPart());
    EXPECT_EQ(readAll(at(kName + u".part"_s)), "another save");
}

} // namespace
} // namespace parvelo::new_file_save_test

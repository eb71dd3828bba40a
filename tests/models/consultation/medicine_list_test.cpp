/*
 * Checks how the medicine asset's text becomes a list of names and how a catalogue loads that list
 * once for several callers. The parsing cases call parseMedicineList directly, while the catalogue
 * cases hand MedicineCatalog a loader they control, so they can count its calls and decide when
 * the text arrives or fails. The last case reads the real asset, holds each name to the
 * validation, form and key rules, and then loads the same asset through MedicineData.
 */
#include "models/consultation/medicine_list.h"

#include "models/consultation/clinic_medicine_catalog.h"
#include "models/consultation/medicine_form.h"
#include "platform/errors.h"
#include "support/async/run_task.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::medicine_list_test {
namespace {

using test::runTask;
using test::thrownMessage;

// One message covers an empty text, blank lines only and a header with nothing after it.
const QString kNoMedicines = u"The medicine asset contains no medicines."_s;

TEST(MedicineListTest, AssetTextIsParsedLineByLine)
{
    // Only the first line that is not blank can be a header, in any letter case: "Zinc
    // Syrup\nname\nbrand" gives three names. Commas and quotes stay part of the name, and repeated
    // names are not merged.
    const struct
    {
        const char *name;
        // The byte-order mark is a literal of its own because a hex escape takes in every hex
        // digit after it; the B of "Brand" would otherwise join \xBF.
        QByteArray text;
        QStringList names; // empty: refused
    } cases[] = {
        {"byte-order mark, header, blank lines",
         "\xEF\xBB\xBF"
         "Brand Name\n\n\nZincovit Tablet\n",
         {u"Zincovit Tablet"_s}},
        {"CR LF and surrounding blanks",
         "name\r\n  Dolo 650 Tablet  \r\n\r\nZinc Syrup\r\n",
         {u"Dolo 650 Tablet"_s, u"Zinc Syrup"_s}},
        {"commas mean nothing",
         "Amoxicillin 500mg + Clavulanic Acid 125mg, Tablet\n\"Zinc\"",
         {u"Amoxicillin 500mg + Clavulanic Acid 125mg, Tablet"_s, u"\"Zinc\""_s}},
        {"header in any case", "BRAND\nZinc Syrup", {u"Zinc Syrup"_s}},
        {"header only after blank lines", "\n  \nNAME\nZinc Syrup", {u"Zinc Syrup"_s}},
        {"header words later are names",
         "Zinc Syrup\nname\nbrand",
         {u"Zinc Syrup"_s, u"name"_s, u"brand"_s}},
        {"no header, no final line break", "Dolo 650 Tablet", {u"Dolo 650 Tablet"_s}},
        {"duplicates kept",
         "Zinc Syrup\nzinc syrup\nZinc Syrup",
         {u"Zinc Syrup"_s, u"zinc syrup"_s, u"Zinc Syrup"_s}},
        {"Hindi", "पैरासिटामोल गोली\n", {u"पैरासिटामोल गोली"_s}},
        {"header only",
         "\xEF\xBB\xBF"
         "name\r\n",
         {}},
        {"empty", "", {}},
        {"blank lines only", "\n \r\n\t\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.names.isEmpty())
            EXPECT_EQ(thrownMessage<FormatError>([&] { parseMedicineList(c.text); }), kNoMedicines);
        else
            EXPECT_EQ(parseMedicineList(c.text), c.names);
    }
}

// A loader whose text arrives when the test says so.
struct GatedLoader
{
    int calls = 0;
    // Copies share one state: wait holds a copy, yet completing this member wakes it.
    Completion<QByteArray> gate;

    // Static and by value, so the coroutine frame keeps its own gate and is unaffected when the
    // test later puts a new one in the member.
    static QCoro::Task<QByteArray> wait(Completion<QByteArray> gate)
    {
        std::optional<QByteArray> text = co_await gate;
        // A gate that yields no text becomes an empty asset, which the parser refuses.
        co_return text.value_or(QByteArray());
    }

    MedicineCatalog::Loader loader()
    {
        // The lambda keeps a pointer to this object, so the GatedLoader must outlive the
        // catalogue; declaring it first in the test ensures that.
        return [this] {
            ++calls;
            return wait(gate);
        };
    }
};

TEST(MedicineListTest, CallersShareOneLoadAndAFailedLoadIsRetried)
{
    GatedLoader source;
    MedicineCatalog catalog(source.loader());

    // The gate is still closed, so both loads are pending together; a single loader call shows
    // that the second joined the first.
    TaskProbe<void> first(catalog.load());
    TaskProbe<void> second(catalog.load());
    EXPECT_EQ(source.calls, 1);
    EXPECT_FALSE(first.done());

    // A list without names fails both waiting callers and leaves the catalogue unloaded.
    source.gate.complete(QByteArray("brand name\n"));
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    for (const auto *probe : {&first, &second})
        EXPECT_EQ(thrownMessage<FormatError>([&] { probe->result(); }), kNoMedicines);
    EXPECT_TRUE(catalog.names().isEmpty());
    // Until a load succeeds, the fallback names stand in, in their order.
    const QStringList fallback = MedicineData::templatesOf(catalog);
    ASSERT_EQ(fallback.size(), 15);
    EXPECT_EQ(fallback.front(), u"Paracetamol 500mg Tablet"_s);
    EXPECT_EQ(fallback.back(), u"Ciplox Eye/Ear Drops"_s);

    // The next call loads again; once loaded, the list stays and is not read again.
    source.gate = {};
    // The new gate holds the retry back until text is given, and the second loader call shows that
    // the failed load was not kept.
    TaskProbe<void> retry(catalog.load());
    EXPECT_EQ(source.calls, 2);
    source.gate.complete(QByteArray("Zinc Syrup\nDolo 650 Tablet\n"));
    ASSERT_TRUE(waitUntil([&] { return retry.done(); }));
    retry.result();
    EXPECT_EQ(catalog.names(), (QStringList {u"Zinc Syrup"_s, u"Dolo 650 Tablet"_s}));
    runTask(catalog.load());
    EXPECT_EQ(source.calls, 2);
    EXPECT_EQ(MedicineData::templatesOf(catalog), catalog.names());
}

// The co_return is unreachable, but it makes the function a coroutine, so the exception is stored
// in the task and thrown where it is awaited, not by the call itself.
QCoro::Task<QByteArray> refuseAtOnce()
{
    throw FormatError(u"unreadable"_s);
    co_return QByteArray();
}

TEST(MedicineListTest, ALoaderThatFailsAtOnceIsAlsoForgotten)
{
    int calls = 0;
    MedicineCatalog catalog([&calls] {
        ++calls;
        return refuseAtOnce();
    });
    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(catalog.load()); }), u"unreadable"_s);
    EXPECT_EQ(thrownMessage<FormatError>([&] { runTask(catalog.load()); }), u"unreadable"_s);
    // Two calls show that the second failure came from a new load and was not the first one
    // replayed.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(catalog.names().isEmpty());
}

// The list shipped with the program holds to the rules every name of a catalogue keeps, so any
// of its names can be prescribed, remembered and found under exactly one form.
TEST(MedicineListTest, TheShippedListKeepsTheCatalogueRules)
{
    const QByteArray text = MedicineData::readAsset();
    const QStringList names = parseMedicineList(text);
    EXPECT_GE(names.size(), 1800);

    // Keeps the name that first took each key, so a clash can be reported with both names.
    QHash<QString, QString> firstOfKey;
    QHash<QString, int> perForm;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Two checks in one: the inner one wants the name back unchanged, the outer one wants no
        // exception.
        EXPECT_EQ(
            thrownMessage<FormatError>([&] { EXPECT_EQ(validateCatalogMedicine(name), name); }),
            test::kNothingThrown);
        const QStringList forms = medicineFormsInName(name);
        // Must be an assertion that stops the test, since front() on an empty list is undefined.
        ASSERT_EQ(forms.size(), 1) << forms.join(u", "_s).toStdString();
        ++perForm[forms.front()];
        const QString key = medicineSuggestionKey(name);
        EXPECT_FALSE(firstOfKey.contains(key)) << firstOfKey.value(key).toStdString();
        firstOfKey.insert(key, name);
    }
    for (const QString &form : medicineForms()) {
        SCOPED_TRACE(form.toStdString());
        // A form without a single name yields 0 here and fails too.
        EXPECT_GE(perForm.value(form), 30);
    }

    // Loaded through the program's own catalogue, it replaces the fallback names.
    runTask(MedicineData::loadMedicines());
    EXPECT_EQ(MedicineData::catalog().names(), names);
    EXPECT_EQ(MedicineData::medicineTemplates(), names);
}

} // namespace
} // namespace parvelo::medicine_list_test

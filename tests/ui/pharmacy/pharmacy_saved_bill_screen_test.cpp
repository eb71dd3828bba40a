// One saved medical bill over the local cloud: what it shows for each kind of bill, the
// correction's door to the bill it corrects, the access rules, the payment door and the
// fresh read that every print and PDF starts with.

#include "ui/pharmacy/pharmacy_saved_bill_screen.h"

#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/pharmacy/pharmacy_bill_pages.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_saved_bill_screen_test {
namespace {

using namespace test;

/// 23:59:59 on 4 March in India; a second later it is the 5th.
constexpr Timestamp kLastSecond = Timestamp::fromMSecs(1741112999000);

// Opens saved-bill pages on the fixture's navigator and reads them back by object name. The
// lookups start at `screen`, so a page pushed over it, such as a corrected bill's original, does
// not answer for it.
class PharmacySavedBillScreenTest : public PharmacyBillPagesTest
{
protected:
    // The bill goes to the page in memory and nothing is stored here. A test whose page reads a
    // bill back has to store that bill itself with putBill.
    void open(const BillSeed &seed) { open(seededBill(seed)); }
    void open(PharmacyBill bill)
    {
        // `screen` always means the page opened last. The loops below pop the page and flush
        // deferred deletes before the next open, so two cases never share a page.
        screen = new PharmacySavedBillScreen(*reader, *billing, deps(), std::move(bill));
        navigator->push(screen);
        settle();
    }

    template<typename T>
    T *part(const QString &name) const
    {
        // Null when the page holds no such widget of that type. Callers that use the result
        // unchecked rely on the widget existing even while it is hidden.
        return screen->findChild<T *>(name);
    }
    bool shown(const QString &name) const
    {
        // isVisibleTo asks whether the widget would show if `screen` did, so the answer does not
        // depend on the window itself being on show.
        auto *widget = part<QWidget>(name);
        return widget && widget->isVisibleTo(screen);
    }
    /// The text of label `name`, or "(none)" when the page does not show it.
    QString line(const QString &name) const
    {
        // A missing label and a hidden one both read "(none)", while a visible label without text
        // reads as an empty string. The two outcomes therefore stay distinguishable in a
        // comparison.
        auto *label = part<QLabel>(name);
        return label && label->isVisibleTo(screen) ? label->text() : u"(none)"_s;
    }
    // Collects the labels that share one object name, hidden ones included, in the order of the
    // widget tree. The expected lists therefore fix the order of the medicines as well as their
    // texts.
    QStringList lines(const QString &name) const
    {
        QStringList texts;
        for (QLabel *label : screen->findChildren<QLabel *>(name))
            texts.append(label->text());
        return texts;
    }
    // Needs both halves: the notice is on show and the bill's scroll area is not. A notice laid
    // over a bill that can still be read does not count as denied.
    bool denied() const
    {
        return shown(u"pharmacySavedBillDenied"_s) && !shown(u"pharmacySavedBillScroll"_s);
    }
    QString snack() const
    {
        // Without a snack bar this gives a null string, which isEmpty() accepts, so waitUntil can
        // poll it until a message turns up.
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // A QPointer turns null once the page is destroyed, so a popped page leaves no dangling
    // address between cases.
    QPointer<PharmacySavedBillScreen> screen;
};

TEST_F(PharmacySavedBillScreenTest, ShowsTheBillItsFiguresAndItsNotes)
{
    // Amounts are in paise. The default bill has 12550 + 4000 = 16550, shown as ₹ 165.50, and its
    // discount of 1000 leaves ₹ 155.50. In lineState a number is a packed medicine's price, "?" a
    // packed one without a price, "-" one not packed, and "~900" a price kept for an unpacked one.
    const struct
    {
        const char *name;
        BillSeed seed;
        // The bill's day is counted in India's time: kLastSecond still gives 04/03/2025 and 1000
        // ms later gives 05/03/2025.
        QString date;
        QStringList medicines;
        QStringList prices;
        // In these cases the subtotal shows only beside a discount; without one it would repeat
        // the total. Its wording changes when a price is missing: 12550 alone is the total of the
        // recorded prices, and less 500 it gives ₹ 120.50.
        QString subtotal;
        QString discount;
        QString total;
        // The number of packed medicines without a price. An unpacked medicine is not counted:
        // "?,-" gives 1, not 2.
        QString unpriced;
    } cases[] = {
        {"priced with a discount",
         {},
         u"बिल तारीख: 04/03/2025"_s,
         {u"✓ Paracetamol 500mg"_s, u"✓ Cetirizine 10mg"_s},
         {u"₹ 125.50"_s, u"₹ 40.00"_s},
         u"दवाइयों का कुल: ₹ 165.50"_s,
         u"डिस्काउंट: − ₹ 10.00"_s,
         u"कुल देय राशि: ₹ 155.50"_s,
         u"(none)"_s},
        {"priced without a discount",
         {.discountPaise = 0},
         u"बिल तारीख: 04/03/2025"_s,
         {u"✓ Paracetamol 500mg"_s, u"✓ Cetirizine 10mg"_s},
         {u"₹ 125.50"_s, u"₹ 40.00"_s},
         u"(none)"_s,
         u"(none)"_s,
         u"कुल देय राशि: ₹ 165.50"_s,
         u"(none)"_s},
        {"an unpriced medicine and a discount",
         {.lineState = u"12550,?"_s, .discountPaise = 500},
         u"बिल तारीख: 04/03/2025"_s,
         {u"✓ Paracetamol 500mg"_s, u"✓ Cetirizine 10mg"_s},
         {u"₹ 125.50"_s, u"कीमत दर्ज नहीं"_s},
         u"दर्ज कीमतों का कुल: ₹ 125.50"_s,
         u"डिस्काउंट: − ₹ 5.00"_s,
         u"दर्ज कीमतों पर देय राशि: ₹ 120.50"_s,
         u"1 पैक दवाइयों की कीमत नहीं डाली गई है। वे कुल में शामिल नहीं हैं।"_s},
        {"an unpacked medicine's price left out, issued in India's last second of the day",
         {.createdAt = kLastSecond, .lineState = u"~900,4000"_s, .discountPaise = 0},
         u"बिल तारीख: 04/03/2025"_s,
         {u"✓ Cetirizine 10mg"_s},
         {u"₹ 40.00"_s},
         u"(none)"_s,
         u"(none)"_s,
         u"कुल देय राशि: ₹ 40.00"_s,
         u"(none)"_s},
        {"issued at India's midnight",
         {.createdAt = Timestamp::fromMSecs(kLastSecond.msecs() + 1000),
          .lineState = u"?,-"_s,
          .discountPaise = 0},
         u"बिल तारीख: 05/03/2025"_s,
         {u"✓ Paracetamol 500mg"_s},
         {u"कीमत दर्ज नहीं"_s},
         u"(none)"_s,
         u"(none)"_s,
         u"दर्ज कीमतों पर देय राशि: ₹ 0.00"_s,
         u"1 पैक दवाइयों की कीमत नहीं डाली गई है। वे कुल में शामिल नहीं हैं।"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.seed);
        EXPECT_FALSE(denied());
        // The title is looked up inside the bar, so a label of the same name elsewhere on the page
        // would not satisfy the check.
        EXPECT_EQ(part<QWidget>(u"pharmacySavedBillBar"_s)
                      ->findChild<QLabel *>(u"pharmacySavedBillTitle"_s)
                      ->text(),
                  u"सेव किया हुआ बिल"_s);
        EXPECT_EQ(line(u"pharmacySavedBillMedical"_s), u"Asha Medical"_s);
        EXPECT_EQ(line(u"pharmacySavedBillAddress"_s), u"Main Road"_s);
        EXPECT_EQ(line(u"pharmacySavedBillPhone"_s), kStorePhone);
        EXPECT_EQ(line(u"pharmacySavedBillNumber"_s), u"MB-bill-1"_s);
        EXPECT_EQ(line(u"pharmacySavedBillDate"_s), c.date);
        EXPECT_EQ(line(u"pharmacySavedBillCorrects"_s), u"(none)"_s);
        // For a bill that corrects nothing the button does not exist at all, which is stricter
        // than being hidden.
        EXPECT_FALSE(part<QPushButton>(u"pharmacySavedBillOriginal"_s));
        EXPECT_EQ(line(u"pharmacySavedBillPatient"_s), u"टोकन 7 • Patient 7"_s);
        EXPECT_EQ(line(u"pharmacySavedBillPatientLine"_s), u"9800000000 • 34 वर्ष • F"_s);
        EXPECT_EQ(line(u"pharmacySavedBillClinicLine"_s), u"City Clinic • Dr. Rao • MBBS"_s);
        // The prescription keeps its own date, written year first. It stays 2025-03-04 even in the
        // case where the bill is issued on the 5th.
        EXPECT_EQ(line(u"pharmacySavedBillPrescriptionDate"_s), u"पर्चे की तारीख: 2025-03-04"_s);
        EXPECT_EQ(lines(u"pharmacySavedBillMedicine"_s), c.medicines);
        EXPECT_EQ(lines(u"pharmacySavedBillPrice"_s), c.prices);
        EXPECT_EQ(line(u"pharmacySavedBillSubtotal"_s), c.subtotal);
        EXPECT_EQ(line(u"pharmacySavedBillDiscount"_s), c.discount);
        EXPECT_EQ(line(u"pharmacySavedBillTotal"_s), c.total);
        EXPECT_EQ(line(u"pharmacySavedBillUnpriced"_s), c.unpriced);
        EXPECT_EQ(line(u"pharmacySavedBillQuantityNote"_s),
                  u"कीमत प्रत्येक दवाई की पूरी पैक की गई मात्रा की है।"_s);
        EXPECT_EQ(line(u"pharmacySavedBillReadOnly"_s),
                  u"सेव बिल बदला नहीं जा सकता। सुधार के लिए मरीज की पैकिंग खोलकर नया संशोधित बिल "
                  u"बनाएँ।"_s);
        EXPECT_EQ(line(u"pharmacySavedBillOperatorNote"_s),
                  u"मेडिकल संचालक के लिए निर्देश: दवाइयाँ केवल डॉक्टर द्वारा लिखी गई मात्रा में ही "
                  u"दें। निर्धारित मात्रा से अधिक न दें।"_s);
        // The count is asserted first because the item texts below mean nothing without both
        // entries. Index 0 makes 58 mm the size a fresh page starts with.
        auto *paper = part<QComboBox>(u"pharmacySavedBillPaper"_s);
        ASSERT_EQ(paper->count(), 2);
        EXPECT_EQ(paper->itemText(0), u"58 mm"_s);
        EXPECT_EQ(paper->itemText(1), u"80 mm"_s);
        EXPECT_EQ(paper->currentIndex(), 0);
        EXPECT_EQ(part<QPushButton>(u"pharmacySavedBillPrint"_s)->text(), u"थर्मल प्रिंट"_s);
        EXPECT_EQ(part<QPushButton>(u"pharmacySavedBillExport"_s)->text(), u"PDF सेव / शेयर"_s);
        EXPECT_FALSE(shown(u"pharmacySavedBillProgress"_s));
        navigator->pop();
        flushDeferredDeletes();
    }
}

TEST_F(PharmacySavedBillScreenTest, EmptyPartsAreLeftOutAndTextsFromTheBillStayPlain)
{
    Value data = billDocument({.patientName = u"<b>Asha</b>"_s, .address = QString()});
    // The inner call changes three fields of the prescription and the outer one puts the result
    // back into the bill. The clinic, the doctor and the "F" asserted below come from the fields
    // left as they were.
    data = with(data,
                {{u"prescription"_s,
                  with(data[u"prescription"],
                       {{u"age"_s, QString()},
                        {u"patientPhone"_s, QString()},
                        {u"doctorDegree"_s, QString()}})}});
    // Parsed from the altered document instead of a seed, so the empty strings reach the page the
    // way a stored bill would bring them.
    open(PharmacyBill::fromData(u"bill-1"_s, data));
    EXPECT_EQ(line(u"pharmacySavedBillAddress"_s), u"(none)"_s);
    // Joined lines drop an empty part together with its separator: without phone and age only "F"
    // is left, with no bullet before it.
    EXPECT_EQ(line(u"pharmacySavedBillPatientLine"_s), u"F"_s);
    EXPECT_EQ(line(u"pharmacySavedBillClinicLine"_s), u"City Clinic • Dr. Rao"_s);
    auto *patient = part<QLabel>(u"pharmacySavedBillPatient"_s);
    EXPECT_EQ(patient->text(), u"टोकन 7 • <b>Asha</b>"_s);
    // A QLabel left on its automatic format would draw <b>Asha</b> in bold and swallow the tags.
    // The loop covers the whole page, so a label added later without PlainText fails here too.
    for (QLabel *label : screen->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(PharmacySavedBillScreenTest, ACorrectedBillOpensTheBillItCorrects)
{
    // The original has to be in the store, because the button fetches it by id; the correction
    // itself carries only that id and the reason.
    putBill({.billId = u"first"_s});
    const BillSeed correction {.billId = u"second"_s,
                               .lineState = u"12550,-"_s,
                               .discountPaise = 0,
                               .correctsBillId = u"first"_s,
                               .correctionReason = u"एक दवा वापस"_s};
    putBill(correction);
    open(correction);
    EXPECT_EQ(line(u"pharmacySavedBillCorrects"_s), u"संशोधित बिल • पहले का बिल: MB-first"_s);
    EXPECT_EQ(line(u"pharmacySavedBillReason"_s), u"कारण: एक दवा वापस"_s);
    auto *original = part<QPushButton>(u"pharmacySavedBillOriginal"_s);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->text(), u"जुड़ा हुआ पुराना बिल देखें"_s);
    EXPECT_TRUE(original->isEnabled());
    keepScreenshot(navigator.get(), u"pharmacy_saved_bill_corrected"_s);

    original->click();
    // The new page is pushed only after the original has been read, so the test waits for the page
    // to change. `screen` still points to the correction underneath.
    ASSERT_TRUE(waitUntil([&] { return navigator->currentPage() != screen; }));
    auto *opened = qobject_cast<PharmacySavedBillScreen *>(navigator->currentPage());
    ASSERT_TRUE(opened);
    // Compares the whole bill with its seed, which shows that the original was opened and not the
    // correction again.
    EXPECT_EQ(opened->bill(), seededBill({.billId = u"first"_s}));
    EXPECT_FALSE(screen->busy()) << "opening the original never makes the page busy";
}

TEST_F(PharmacySavedBillScreenTest, AnOriginalThatCannotBeReadSaysSo)
{
    // Both failures end alike: one message and no new page. In the first nothing is stored under
    // the id; in the second a document exists but its lineState "x" cannot be read as a bill.
    const struct
    {
        const char *name;
        std::function<void(PharmacySavedBillScreenTest &)> seed;
    } cases[] = {
        {"missing", [](PharmacySavedBillScreenTest &) {}},
        {"unreadable",
         [](PharmacySavedBillScreenTest &t) {
             t.put(PharmacyBillingSchema::bill(kStoreUid, u"first"_s),
                   with(billDocument({.billId = u"first"_s}), {{u"lineState"_s, u"x"_s}}));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.seed(*this);
        // The correction is not stored either. The page takes the link from the bill it was given,
        // so only the original's read can fail here.
        open({.billId = u"second"_s, .correctsBillId = u"first"_s, .correctionReason = u"r"_s});
        part<QPushButton>(u"pharmacySavedBillOriginal"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
        EXPECT_EQ(snack(), u"पुराना बिल लोड नहीं हुआ।"_s);
        EXPECT_EQ(navigator->currentPage(), screen);
        navigator->pop();
        flushDeferredDeletes();
        // Removes what a case stored under this id, so a case added later starts without it. After
        // "missing" there is nothing to remove.
        removeBill(u"first"_s);
    }
}

TEST_F(PharmacySavedBillScreenTest, ShowsNothingWithoutTheSessionItOpenedWith)
{
    const struct
    {
        const char *name;
        BillSeed seed;
        std::function<void(PharmacySavedBillScreenTest &)> after;
        // True when the bill is refused from the moment it opens because it belongs to another
        // store. The other cases open normally and lose access while on show.
        bool deniedAtOnce;
    } cases[] = {
        {"another operator's bill", {.pharmacyUid = u"store-2"_s}, {}, true},
        {"the account confirmation lost",
         {},
         [](PharmacySavedBillScreenTest &t) { t.unconfirmAccount(); },
         false},
        {"another operator signed in",
         {},
         [](PharmacySavedBillScreenTest &t) { t.switchOperator(); },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.seed);
        EXPECT_EQ(denied(), c.deniedAtOnce);
        // The first case has no later step, and calling an empty std::function would throw.
        if (c.after)
            c.after(*this);
        EXPECT_TRUE(denied());
        EXPECT_EQ(part<QLabel>(u"pharmacySavedBillDenied"_s)->text(),
                  u"बिल देखने के लिए फिर से अकाउंट की पुष्टि करें।"_s);
        // Its buttons do nothing even when pressed by code.
        part<QPushButton>(u"pharmacySavedBillAccount"_s)->click();
        part<QPushButton>(u"pharmacySavedBillPrint"_s)->click();
        settle();
        // accountCalls is not cleared between cases, so this also holds for the cases already run.
        // Together with busy() it shows that neither the payment door nor the print's read was
        // started.
        EXPECT_TRUE(accountCalls.empty());
        EXPECT_FALSE(screen->busy());

        navigator->pop();
        flushDeferredDeletes();
        // Puts the operator and the account back for the next case. The assertion at the end
        // matters: with the confirmation still missing, the next case would be denied for the
        // wrong reason.
        script.signedIn = storeOperator();
        if (script.onUser)
            script.onUser(storeOperator());
        script.accountIs(storeAccount());
        ASSERT_TRUE(reader->accountConfirmedActive());
    }
}

TEST_F(PharmacySavedBillScreenTest, ConfirmedAgainTheBillShowsAgain)
{
    // The same page object goes from shown to denied and back. Losing the confirmation hides the
    // bill without discarding it, so nothing has to be opened again.
    open(BillSeed {});
    unconfirmAccount();
    EXPECT_TRUE(denied());
    script.accountIs(storeAccount());
    EXPECT_FALSE(denied());
}

TEST_F(PharmacySavedBillScreenTest, TheAccountButtonOpensTheVisitsPaymentAccount)
{
    open(BillSeed {});
    auto *account = part<QPushButton>(u"pharmacySavedBillAccount"_s);
    EXPECT_EQ(account->text(), u"इस मरीज का भुगतान खाता (नवीनतम बिल)"_s);
    account->click();
    settle();
    // Asserted, not just expected, because front() on an empty vector is undefined.
    ASSERT_EQ(accountCalls.size(), 1u);
    // The door receives the clinic, the encounter of token 7 on that day and the store's operator.
    // The bill's own id is not among them, since the account belongs to the visit.
    EXPECT_EQ(accountCalls.front(),
              (PaymentDoorCall {u"b1"_s, feedEncounterId(u"b1"_s, kStoreToday, 7), kStoreUid}));
    EXPECT_TRUE(ledgerCalls.isEmpty());
}

TEST_F(PharmacySavedBillScreenTest, APrintStartsFromTheServersCopyAndSaysWhenThereIsNone)
{
    const struct
    {
        const char *name;
        const char *button;
    } cases[] = {{"print", "pharmacySavedBillPrint"}, {"PDF", "pharmacySavedBillExport"}};
    // Print and PDF go through the same steps: busy while the bill is read, then a message if
    // there is none.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The bill was never stored, or is gone: nothing to print from.
        open(BillSeed {});
        // Held before the click, so the read cannot finish before the busy state has been looked
        // at.
        gate->hold();
        part<QPushButton>(QString::fromLatin1(c.button))->click();
        EXPECT_TRUE(screen->busy());
        // The paper size is locked with the buttons, so it cannot change under a print that has
        // already started.
        for (const char *name : {"pharmacySavedBillPrint", "pharmacySavedBillExport",
                                 "pharmacySavedBillAccount", "pharmacySavedBillPaper"})
            EXPECT_FALSE(part<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
        EXPECT_TRUE(shown(u"pharmacySavedBillProgress"_s));
        gate->release();
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(snack(), u"बिल उपलब्ध नहीं हुआ। इंटरनेट जाँचकर फिर प्रयास करें।"_s);
        // A failed read gives the buttons back, so the user can try again without leaving the
        // page.
        EXPECT_TRUE(part<QPushButton>(u"pharmacySavedBillPrint"_s)->isEnabled());
        EXPECT_FALSE(shown(u"pharmacySavedBillProgress"_s));
        navigator->pop();
        flushDeferredDeletes();
    }
}

} // namespace
} // namespace parvelo::pharmacy_saved_bill_screen_test

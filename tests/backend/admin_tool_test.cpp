/*
 * Runs the admin command line in-process against a temporary data folder and checks exit codes,
 * printed text and stored documents. The fixture passes arguments and standard input to
 * runAdminCommand, then opens the SQLite store separately to see what the command left on disk.
 * Commands share state only through that folder, so an owner account has to exist before staff,
 * seeding or blocking commands can refer to its email.
 */
#include "backend/admin/admin_tool.h"
#include "backend/store/sqlite_document_server.h"
#include "models/business_access.h"

#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo {
namespace {

const QString kPassword = QStringLiteral("owner pass 1");
// Has the shape grant-staff demands, +91 and then 10 digits (9812345678), and also serves as part
// of document paths.
const QString kStaffPhone = QStringLiteral("+919812345678");

/// The admin command line run as a user would type it, on a temporary data folder.
class AdminCommandTest : public ::testing::Test
{
public:
    struct Result
    {
        int code = 0;
        QString out;
        QString err;
    };

    // Puts the program name first and adds --data last, so callers pass just the command and its
    // options and cannot miss the temporary folder.
    Result run(QStringList arguments, const QString &stdinText = {})
    {
        arguments.prepend(QStringLiteral("parvelo-admin"));
        arguments << QStringLiteral("--data") << dir.path();
        // QTextStream needs a pointer to a modifiable QString, so the const argument is copied.
        QString input = stdinText;
        Result result;
        QTextStream in(&input);
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.code = runAdminCommand(arguments, in, out, err);
        // The streams write into the strings inside result, so both are flushed before the caller
        // gets to read them.
        out.flush();
        err.flush();
        return result;
    }

    // Returns the new account's id, which the command prints on standard output; trimming drops
    // the line end so the id can be joined into document paths.
    QString createOwner()
    {
        const Result created = run({QStringLiteral("create-account"), QStringLiteral("--email"),
                                    QStringLiteral("owner@example.in")},
                                   kPassword + u'\n');
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function returning QString.
        EXPECT_EQ(created.code, 0) << created.err.toStdString();
        return created.out.trimmed();
    }

    // Opens the store afresh on each call, so it sees what earlier commands saved. A missing
    // document gives a default Value instead of a failure.
    Value document(const QString &path) const
    {
        SqliteDocumentServer store(dir.filePath(QStringLiteral("store/documents.sqlite")));
        const auto found = store.getDocuments({path});
        return found.at(0) ? found.at(0)->data : Value();
    }

    // gtest builds a new fixture for each test, so no accounts carry over between tests; the
    // folder is removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(AdminCommandTest, StaffGrantsAreConfirmedByTheClientsOwnRuleUntilRevoked)
{
    const QString owner = createOwner();
    ASSERT_EQ(owner.size(), 28);
    // Grant and revoke share these options, so both address the same owner and phone pair.
    const QStringList staff {QStringLiteral("--email"), QStringLiteral("owner@example.in"),
                             QStringLiteral("--phone"), kStaffPhone};
    ASSERT_EQ(
        run(QStringList {QStringLiteral("grant-staff"), QStringLiteral("--queue")} + staff).code,
        0);
    // Membership takes two documents: one keyed by phone, the other by owner id and phone joined
    // with two underscores. Both are read again on every call, so the same lambda serves before
    // and after the revocation.
    const auto membership = [&] {
        return confirmedMembership(
            document(QStringLiteral("business_staff/") + kStaffPhone),
            document(QStringLiteral("tenant_staff/") + owner + QStringLiteral("__") + kStaffPhone),
            kStaffPhone);
    };
    const std::optional<Value> granted = membership();
    ASSERT_TRUE(granted);
    EXPECT_EQ((*granted)[u"businessId"], Value(owner));
    EXPECT_EQ((*granted)[u"canControlQueue"], Value(true));
    // Only --queue was passed, so the payments permission must stay off.
    EXPECT_EQ((*granted)[u"canManagePayments"], Value(false));

    ASSERT_EQ(run(QStringList {QStringLiteral("revoke-staff")} + staff).code, 0);
    EXPECT_FALSE(membership());
}

TEST_F(AdminCommandTest, SeedsABusinessAndSetsTheAdministratorsFlags)
{
    const QString owner = createOwner();
    const Result seeded
        = run({QStringLiteral("seed-business"), QStringLiteral("--email"),
               QStringLiteral("owner@example.in"), QStringLiteral("--category"),
               QStringLiteral(" clinic "), QStringLiteral("--name"), QStringLiteral("Dr. Meera"),
               QStringLiteral("--business-name"), QStringLiteral("Meera Clinic"),
               QStringLiteral("--fee"), QStringLiteral("250.50"), QStringLiteral("--state"),
               QStringLiteral("राजस्थान (Rajasthan)")});
    ASSERT_EQ(seeded.code, 0) << seeded.err.toStdString();
    ASSERT_EQ(run({QStringLiteral("block"), QStringLiteral("--email"),
                   QStringLiteral("owner@example.in")})
                  .code,
              0);
    ASSERT_EQ(run({QStringLiteral("set-admin-contact"), QStringLiteral("--phone"),
                   QStringLiteral("+919000000001")})
                  .code,
              0);
    // Read after both seeding and blocking, so the checks also show that blocking keeps the seeded
    // fields: status is still active while adminAccessBlocked is true.
    const Value profile = document(QStringLiteral("users/") + owner);
    EXPECT_EQ(profile[u"role"], Value(QStringLiteral("owner")));
    EXPECT_EQ(profile[u"status"], Value(QStringLiteral("active")));
    // The input was " clinic ", so this covers both trimming and matching regardless of case.
    EXPECT_EQ(profile[u"category"], Value(QStringLiteral("Clinic")));
    EXPECT_EQ(profile[u"consultationFee"], Value(250.5));
    EXPECT_EQ(profile[u"state"], Value(QStringLiteral("राजस्थान (Rajasthan)")));
    EXPECT_EQ(profile[u"adminAccessBlocked"], Value(true));
    EXPECT_EQ(document(QStringLiteral("settings/admin_contact"))[u"phone"],
              Value(QStringLiteral("+919000000001")));
}

TEST_F(AdminCommandTest, BadInputIsRefusedWithAClearTextAndThePasswordIsNeverPrinted)
{
    // TakenEmail, StaffPhoneWithASlash and NegativeFee need this account; without it they would
    // not fail for the reason they name.
    createOwner();
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString input;
        QString error;
    };
    // Seven characters, above the minimum of 6, so the cases using it get past the length rule and
    // fail on the email or phone instead.
    const QString secret = QStringLiteral("secret1");
    const std::vector<Case> cases {
        {"ShortPassword",
         {QStringLiteral("create-account"), QStringLiteral("--email"),
          QStringLiteral("x@example.in")},
         QStringLiteral("abc\n"),
         QStringLiteral("The password must have at least 6 characters.")},
        {"TakenEmail",
         {QStringLiteral("create-account"), QStringLiteral("--email"),
          QStringLiteral("owner@example.in")},
         secret + u'\n',
         QStringLiteral("An account with this email already exists.")},
        {"PhoneNotE164",
         {QStringLiteral("create-account"), QStringLiteral("--email"),
          QStringLiteral("y@example.in"), QStringLiteral("--phone"), QStringLiteral("98123")},
         secret + u'\n',
         QStringLiteral("The phone number must be in E.164 form (+91…).")},
        {"StaffPhoneWithASlash",
         {QStringLiteral("grant-staff"), QStringLiteral("--email"),
          QStringLiteral("owner@example.in"), QStringLiteral("--phone"),
          QStringLiteral("+91/9812345678")},
         {},
         QStringLiteral("The phone number must be +91 followed by 10 digits.")},
        {"UnknownOwner",
         {QStringLiteral("block"), QStringLiteral("--email"), QStringLiteral("no@example.in")},
         {},
         QStringLiteral("No account has this email.")},
        {"NegativeFee",
         {QStringLiteral("seed-business"), QStringLiteral("--email"),
          QStringLiteral("owner@example.in"), QStringLiteral("--category"),
          QStringLiteral("Clinic"), QStringLiteral("--name"), QStringLiteral("A"),
          QStringLiteral("--business-name"), QStringLiteral("B"), QStringLiteral("--fee"),
          QStringLiteral("-5")},
         {},
         QStringLiteral("The fee must be rupees, not negative, with at most two decimals.")},
        {"UnknownCommand", {QStringLiteral("launch")}, {}, QStringLiteral("Unknown command")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.arguments, c.input);
        EXPECT_NE(result.code, 0);
        // Matches part of the text, so a message may carry more around the expected words.
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
        EXPECT_FALSE(result.out.contains(secret) || result.err.contains(secret));
    }
}

} // namespace
} // namespace parvelo

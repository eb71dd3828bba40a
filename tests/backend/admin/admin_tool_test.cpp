/*
 * Runs the admin command in-process, with strings for its input and output streams, and then
 * checks exit code, printed text and stored data. A base fixture supplies a temporary data folder
 * and reads documents back from the database file, so the results seen are those that reached the
 * disk. Two derived fixtures add the default data folder under a private home, and an auth server
 * that shares folder and clock with the command so that mailed links can be opened. Most tests
 * create an owner account first, because many commands find their target by its email. Refusals
 * are held in tables, with checks that nothing was written.
 */
#include "backend/admin/admin_tool.h"
#include "backend/auth/account_store.h"
#include "backend/auth/auth_server.h"
#include "backend/auth/local_google_identities.h"
#include "backend/store/sqlite_document_server.h"
#include "models/business/business_access.h"
#include "models/business/business_category.h"
#include "models/customer/booking_claim_code.h"
#include "models/customer/customer_booking_receipt.h"
#include "platform/files/app_data.h"

#include "support/async/run_task.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/document_builders.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace parvelo::admin_tool_test {
namespace {

using test::with;

// Has spaces in it, so signing in with it also shows that the whole input line is taken as the
// password.
const QString kPassword = QStringLiteral("owner pass 1");
const QString kStaffPhone = QStringLiteral("+919812345678");

/// The admin command line run as a user would type it, on a temporary data folder.
class AdminCommandTest : public ::testing::Test
{
public:
    // What a user would see of one run: the exit code and the two output streams, kept apart so
    // that a test can demand that one of them stays empty.
    struct Result
    {
        int code = 0;
        QString out;
        QString err;
    };

    // Adds the fixture's folder as --data. Tests that pick another folder, or none, call
    // runWithoutData instead.
    Result run(QStringList arguments, const QString &stdinText = {})
    {
        arguments << QStringLiteral("--data") << dir.path();
        return runWithoutData(std::move(arguments), stdinText);
    }

    Result runWithoutData(QStringList arguments, const QString &stdinText = {})
    {
        // The command expects a full argument list, whose first entry is the program's own name.
        arguments.prepend(QStringLiteral("parvelo-admin"));
        QString input = stdinText;
        Result result;
        // QTextStream needs a string it may modify, hence the local copy of the constant input.
        // The output streams write straight into the result that is returned.
        QTextStream in(&input);
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        // The clock is null unless a fixture sets one. AdminMailLinkTest does, so that the command
        // and the auth server agree on the time.
        result.code = runAdminCommand(arguments, in, out, err, commandClock);
        out.flush();
        err.flush();
        return result;
    }

    // The command prints the new account's uid, and that is the return value without its line
    // break. The password goes in through standard input as one line. A failed run is recorded but
    // does not stop the test, so callers that depend on the uid check its length.
    QString createOwner()
    {
        const Result created = run({QStringLiteral("create-account"), QStringLiteral("--email"),
                                    QStringLiteral("owner@example.in")},
                                   kPassword + u'\n');
        EXPECT_EQ(created.code, 0) << created.err.toStdString();
        return created.out.trimmed();
    }

    // Opens the database anew for each read, so the value comes from the file the command wrote
    // and not from an object kept in memory. A missing document gives a null Value, which tests
    // use to assert absence.
    Value document(const QString &path) const
    {
        SqliteDocumentServer store(dir.filePath(QStringLiteral("store/documents.sqlite")));
        const auto found = store.getDocuments({path});
        return found.at(0) ? found.at(0)->data : Value();
    }

    QTemporaryDir dir;
    // Must stay alive for as long as commands are run, since only the pointer is held here.
    const Clock *commandClock = nullptr;
};

// Judges the grant by confirmedMembership, the rule the client applies, instead of comparing
// documents entry by entry. The command and the client therefore have to agree on the layout of
// both staff documents.
TEST_F(AdminCommandTest, StaffGrantsAreConfirmedByTheClientsOwnRuleUntilRevoked)
{
    const QString owner = createOwner();
    ASSERT_EQ(owner.size(), 28);
    // The two options name the same owner and phone for granting and revoking, so the revocation
    // is aimed at exactly the grant made before it.
    const QStringList staff {QStringLiteral("--email"), QStringLiteral("owner@example.in"),
                             QStringLiteral("--phone"), kStaffPhone};
    ASSERT_EQ(
        run(QStringList {QStringLiteral("grant-staff"), QStringLiteral("--queue")} + staff).code,
        0);
    // Reads both documents again on each call, so it can be used before and after the revocation.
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
    // Only --queue was given, so the payments right must be stored as false and must not come
    // along with the other.
    EXPECT_EQ((*granted)[u"canManagePayments"], Value(false));

    ASSERT_EQ(run(QStringList {QStringLiteral("revoke-staff")} + staff).code, 0);
    EXPECT_FALSE(membership());
}

// Seeding, blocking and the contact number are separate commands that build on one another's data.
// The profile is read after all three, which shows that blocking adds its flag and keeps what
// seeding wrote.
TEST_F(AdminCommandTest, SeedsABusinessAndSetsTheAdministratorsFlags)
{
    const QString owner = createOwner();
    // The category is given as " clinic " and must be stored as "Clinic", trimmed and in the
    // listed spelling. The fee text "250.50" must become the number 250.5.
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
    const Value profile = document(QStringLiteral("users/") + owner);
    EXPECT_EQ(profile[u"role"], Value(QStringLiteral("owner")));
    // Blocking is a flag of its own, so the status remains active beside it.
    EXPECT_EQ(profile[u"status"], Value(QStringLiteral("active")));
    EXPECT_EQ(profile[u"category"], Value(QStringLiteral("Clinic")));
    EXPECT_EQ(profile[u"consultationFee"], Value(250.5));
    EXPECT_EQ(profile[u"state"], Value(QStringLiteral("राजस्थान (Rajasthan)")));
    EXPECT_EQ(profile[u"adminAccessBlocked"], Value(true));
    EXPECT_EQ(document(QStringLiteral("settings/admin_contact"))[u"phone"],
              Value(QStringLiteral("+919000000001")));
}

TEST_F(AdminCommandTest, BadInputIsRefusedWithAClearTextAndThePasswordIsNeverPrinted)
{
    // The existing account is needed by the cases that fail later than the email lookup: the taken
    // address, the staff phone with a slash and the negative fee.
    createOwner();
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString input;
        QString error;
    };
    // Long enough to be accepted as a password, so the cases that use it fail for their own reason
    // and not for its length.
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
        {"PhoneWithoutAnEmail",
         {QStringLiteral("create-account"), QStringLiteral("--phone"),
          QStringLiteral("+919812345699")},
         secret + u'\n',
         QStringLiteral("create-account needs --email: owners sign in with email and password.")},
        {"PhoneNotE164",
         {QStringLiteral("create-account"), QStringLiteral("--email"),
          QStringLiteral("y@example.in"), QStringLiteral("--phone"), QStringLiteral("98123")},
         secret + u'\n',
         QStringLiteral("The phone number must be +91 followed by 10 digits.")},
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
        // Looks for the text anywhere in the error output, since "Unknown command" is just the
        // start of that message. The next test compares whole messages.
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
        // Both streams are searched, because a password could also slip into an error message.
        EXPECT_FALSE(result.out.contains(secret) || result.err.contains(secret));
    }
}

// Runs each refusal either on a folder that does not exist yet or on a working installation. In
// the first case no folder may appear, in the second no half-made account may remain.
TEST_F(AdminCommandTest, ARefusedCommandLeavesTheDiskAsItWas)
{
    const QString taken = QStringLiteral("+919812345601");
    const QString staff = QStringLiteral("staff@example.in");
    // Creates the installation with a phone already linked, which the case of a phone in use by
    // another account needs.
    const Result linked = run({QStringLiteral("create-account"), QStringLiteral("--email"), staff,
                               QStringLiteral("--phone"), taken},
                              kPassword + u'\n');
    ASSERT_EQ(linked.code, 0) << linked.err.toStdString();
    // Opens the account database anew on each call, so the answer reflects what is on disk after
    // the command.
    const auto account = [&](const QString &email) {
        return AccountStore(dir.filePath(QStringLiteral("auth/accounts.sqlite"))).byEmail(email);
    };
    // Confirms that the phone was really linked. Without that, the case of a number in use would
    // prove nothing.
    ASSERT_EQ(account(staff)->phoneNumber, taken);

    // Two levels deep, so a command that made just the parent folder would be noticed as well. The
    // loop looks for that parent, "new".
    const QString newFolder = dir.filePath(QStringLiteral("new/data"));
    const QString noFolder
        = QStringLiteral("There is no data folder at %1.").arg(QDir::toNativeSeparators(newFolder));
    const QString notIndian = QStringLiteral("The phone number must be +91 followed by 10 digits.");
    const QString email = QStringLiteral("--email");
    const QString phone = QStringLiteral("--phone");
    const QString create = QStringLiteral("create-account");
    const QString other = QStringLiteral("other@example.in");
    const QString password = kPassword + u'\n';
    struct Case
    {
        const char *name;
        QStringList arguments;
        bool onNewFolder; ///< else on the installation made above
        // Two in the cases for an unknown command or option, where the command line itself is not
        // understood. One where the command is understood but refused.
        int code;
        QString error;
        QString input = {};
        QString noAccount = {}; ///< an address that must still have no account
    };
    // On the new folder, bad input to create-account must be found before anything is created. The
    // phone cases on the existing installation use a valid address and password, so an account
    // made before the phone check would be left behind and found through noAccount.
    const std::vector<Case> cases {
        {"UnknownCommand",
         {QStringLiteral("launch")},
         true,
         2,
         QStringLiteral("Unknown command: launch")},
        {"UnknownOption",
         {QStringLiteral("block"), QStringLiteral("--bogus")},
         true,
         2,
         QStringLiteral("Unknown option 'bogus'.")},
        {"UnknownAccount", {QStringLiteral("block"), email, staff}, true, 1, noFolder},
        {"StaffWithoutAnInstallation",
         {QStringLiteral("grant-staff"), email, staff, phone, QStringLiteral("+919812345602")},
         true,
         1,
         noFolder},
        {"ContactWithoutAnInstallation",
         {QStringLiteral("set-admin-contact"), phone, QStringLiteral("+919000000001")},
         true,
         1,
         noFolder},
        {"MailsWithoutAnInstallation", {QStringLiteral("mails")}, true, 1, noFolder},
        {"NoPassword",
         {create, email, other},
         true,
         1,
         QStringLiteral("A password is required."),
         QStringLiteral("\n")},
        {"ShortPassword",
         {create, email, other},
         true,
         1,
         QStringLiteral("The password must have at least 6 characters."),
         QStringLiteral("abc\n")},
        {"NotAnAddress",
         {create, email, QStringLiteral("other at example.in")},
         true,
         1,
         QStringLiteral("The email address is not valid."),
         password},
        {"ForeignPhoneOnANewFolder",
         {create, email, other, phone, QStringLiteral("+14155550123")},
         true,
         1,
         notIndian,
         password},
        {"ForeignPhone",
         {create, email, other, phone, QStringLiteral("+14155550123")},
         false,
         1,
         notIndian,
         password,
         other},
        {"PhoneWithSpaces",
         {create, email, other, phone, QStringLiteral("+91 98123 45603")},
         false,
         1,
         notIndian,
         password,
         other},
        {"PhoneOfAnotherAccount",
         {create, email, other, phone, taken},
         false,
         1,
         QStringLiteral("Another account has this phone number."),
         password,
         other},
        {"ContactNotAPhone",
         {QStringLiteral("set-admin-contact"), phone, QStringLiteral("hello")},
         false,
         1,
         notIndian},
        {"ContactWithoutCountryCode",
         {QStringLiteral("set-admin-contact"), phone, QStringLiteral("9000000001")},
         false,
         1,
         notIndian},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = c.onNewFolder ? newFolder : dir.path();
        // Names the folder itself, because run would add a second --data for the fixture's folder.
        const Result result
            = runWithoutData(c.arguments + QStringList {QStringLiteral("--data"), folder}, c.input);
        EXPECT_EQ(result.code, c.code);
        // The exact text with one line break, so extra output such as a usage page would fail the
        // case.
        EXPECT_EQ(result.err, c.error + u'\n');
        EXPECT_EQ(result.out, QString());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
        // Set in the cases where email and password are good and the phone is at fault. The
        // address must then still be free.
        if (!c.noAccount.isEmpty()) {
            EXPECT_FALSE(account(c.noAccount));
        }
    }
    // The two cases with a bad contact number ran on this installation, so a stored contact would
    // show up here.
    EXPECT_EQ(document(QStringLiteral("settings/admin_contact")), Value());
}

// First runs through requests that must be refused, with both documents untouched, and then
// accepts a proper one. Acceptance changes one entry in the request and adds one to the profile.
TEST_F(AdminCommandTest, AcceptDeletionAcceptsOnlyAPendingRequestOfTheOwner)
{
    const QString owner = createOwner();
    const QString email = QStringLiteral("owner@example.in");
    ASSERT_EQ(run({QStringLiteral("seed-business"), QStringLiteral("--email"), email,
                   QStringLiteral("--category"), QStringLiteral("Clinic"), QStringLiteral("--name"),
                   QStringLiteral("Dr. Meera"), QStringLiteral("--business-name"),
                   QStringLiteral("Meera Clinic"), QStringLiteral("--fee"), QStringLiteral("300")})
                  .code,
              0);
    const QString requestPath = QStringLiteral("account_deletion_requests/") + owner;
    const QString profilePath = QStringLiteral("users/") + owner;
    // Returns the stored document with its update time, which document() leaves out. The time is
    // what shows that nothing was written, since a rewrite with equal data would look the same by
    // content. The result is empty when the document does not exist.
    const auto stored = [&](const QString &path) {
        SqliteDocumentServer store(dir.filePath(QStringLiteral("store/documents.sqlite")));
        return store.getDocuments({path}).at(0);
    };
    // Replaces the document whole, so nothing set by an earlier case stays in it.
    const auto put = [&](const QString &path, const Value &data) {
        SqliteDocumentServer store(dir.filePath(QStringLiteral("store/documents.sqlite")));
        store.commitWrites({{DocumentWrite::Kind::Set, path, data, {}, false}});
    };
    const Value profile = document(profilePath);
    // A request that would be accepted. The refused cases change one entry of it, or leave it as
    // it is and change the profile.
    const Value pending
        = test::fields({{QStringLiteral("schemaVersion"), 1},
                        {QStringLiteral("ownerId"), owner},
                        {QStringLiteral("requestedBy"), owner},
                        {QStringLiteral("status"), QStringLiteral("pending")},
                        {QStringLiteral("clinicName"), QStringLiteral("Meera Clinic")}});
    const QStringList accept {QStringLiteral("accept-deletion"), QStringLiteral("--email"), email};

    struct Case
    {
        const char *name;
        // Without a value the case runs with no request document at all.
        std::optional<Value> request;
        Value profile;
        QString error;
    };
    // The damaged cases share one text, whether the schema version or the sender is wrong.
    // Rejected and accepted requests get different ones, so repeating the command after success
    // tells the user that it was done already.
    const std::vector<Case> refused {
        {"no request", std::nullopt, profile,
         QStringLiteral("This account has not asked to be closed.")},
        {"schema version 2", with(pending, {{QStringLiteral("schemaVersion"), 2}}), profile,
         QStringLiteral("This account's request to be closed is damaged; it was left as it is.")},
        {"sent by someone else",
         with(pending, {{QStringLiteral("requestedBy"), QStringLiteral("x")}}), profile,
         QStringLiteral("This account's request to be closed is damaged; it was left as it is.")},
        {"rejected", with(pending, {{QStringLiteral("status"), QStringLiteral("rejected")}}),
         profile, QStringLiteral("This account's request to be closed is not pending.")},
        {"accepted already",
         with(pending, {{QStringLiteral("status"), QStringLiteral("accepted")}}), profile,
         QStringLiteral("This account's request to be closed was accepted already.")},
        {"no longer an owner", pending,
         with(profile, {{QStringLiteral("role"), QStringLiteral("staff")}}),
         QStringLiteral("This account is not a business owner's.")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        put(profilePath, c.profile);
        if (c.request) {
            put(requestPath, *c.request);
        } else {
            // The request must really be absent for this case, so it is deleted and not merely
            // left unwritten.
            SqliteDocumentServer store(dir.filePath(QStringLiteral("store/documents.sqlite")));
            store.commitWrites({{DocumentWrite::Kind::Delete, requestPath, {}, {}, false}});
        }
        // Taken after the case's own writes and just before the command, so a changed time can
        // only come from the command.
        const auto requestBefore = stored(requestPath);
        const auto profileBefore = stored(profilePath);
        const Result result = run(accept);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.error + u'\n');
        EXPECT_EQ(result.out, QString());
        // Nothing written: both documents keep their data and their times.
        const auto requestAfter = stored(requestPath);
        // Must hold before the times are compared, because requestBefore is read on the strength
        // of requestAfter having a value.
        ASSERT_EQ(requestAfter.has_value(), requestBefore.has_value());
        if (requestAfter) {
            EXPECT_EQ(requestAfter->updateTime, requestBefore->updateTime);
        }
        EXPECT_EQ(stored(profilePath)->updateTime, profileBefore->updateTime);
        EXPECT_FALSE(stored(profilePath)->data.contains(u"accountDeactivated"));
    }
    EXPECT_EQ(run({QStringLiteral("accept-deletion"), QStringLiteral("--email"),
                   QStringLiteral("nobody@example.in")})
                  .err,
              QStringLiteral("No account has this email.\n"));

    // The last refused case left a profile with the staff role, so the owner's profile has to be
    // put back before the request can be accepted.
    put(profilePath, profile);
    put(requestPath, pending);
    const Result accepted = run(accept);
    ASSERT_EQ(accepted.code, 0) << accepted.err.toStdString();
    const auto request = stored(requestPath);
    const auto closed = stored(profilePath);
    // Everything else of the request is kept as the owner sent it.
    EXPECT_EQ(request->data,
              with(pending, {{QStringLiteral("status"), QStringLiteral("accepted")}}));
    EXPECT_EQ(closed->data, with(profile, {{QStringLiteral("accountDeactivated"), true}}));
    // One commit: both changes carry the same time.
    EXPECT_EQ(request->updateTime, closed->updateTime);
}

// The command prints a code with a secret in it and stores only a hash of that secret in the
// token. The test decodes the code as the customer's side would and checks the two against each
// other.
TEST_F(AdminCommandTest, AClaimLinkIsPrintedOnceAndOnlyItsHashIsKept)
{
    const QString owner = createOwner();
    // A queue's id is the business id, an underscore and the day. The command must recognise this
    // form, as the cases further down show.
    const QString queueId = owner + QStringLiteral("_2026-05-29");
    const QString tokenPath
        = QStringLiteral("daily_queues/") + queueId + QStringLiteral("/tokens/7");
    // The token's businessId matches the start of the queue id. A token that names another
    // business is treated as missing in the cases below.
    const ValueMap token {{QStringLiteral("tokenNumber"), 7},
                          {QStringLiteral("businessId"), owner},
                          {QStringLiteral("status"), QStringLiteral("waiting")},
                          {QStringLiteral("customerPhone"), QStringLiteral("9812345678")}};
    const auto put = [&](const QString &path, const Value &data) {
        SqliteDocumentServer store(dir.filePath(QStringLiteral("store/documents.sqlite")));
        store.commitWrites({{DocumentWrite::Kind::Set, path, data, {}, false}});
    };
    put(tokenPath, Value(token));
    // Takes the number as text, so that forms such as "07" and an empty one can be tried as well.
    const auto mint = [&](const QString &queue, const QString &number) {
        return run({QStringLiteral("claim-link"), QStringLiteral("--queue-id"), queue,
                    QStringLiteral("--token"), number});
    };

    const Result first = mint(queueId, QStringLiteral("7"));
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.isEmpty());
    // One line, the code alone: what the customer types into the claim dialog.
    ASSERT_TRUE(first.out.endsWith(u'\n'));
    // Removes just the final line break. Trimming would hide stray spaces that a customer would
    // have to copy too.
    const QString code = first.out.chopped(1);
    EXPECT_FALSE(code.contains(u'\n'));
    const ValueMap claim = decodeBookingClaim(code);
    EXPECT_EQ(claim.value(u"queueId"), Value(queueId));
    EXPECT_EQ(claim.value(u"tokenId"), Value(QStringLiteral("7")));
    const QString secret = claim.value(u"claimSecret").text();
    // The comparison that follows covers the whole document, so besides the new hash nothing may
    // change, and the secret itself may not be stored.
    const Value stored = document(tokenPath);
    EXPECT_EQ(
        stored,
        Value(with(token,
                   {{QStringLiteral("claimSecretHash"), BookingClaimCode::secretHash(secret)}})));
    EXPECT_TRUE(BookingClaimCode::secretMatches(secret, stored[u"claimSecretHash"]));

    // A second link replaces the first: the older secret no longer matches.
    const Result second = mint(queueId, QStringLiteral("7"));
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_NE(second.out, first.out);
    // The token is read again because the second run replaced its hash. A customer who still holds
    // the first code can no longer use it.
    EXPECT_FALSE(BookingClaimCode::secretMatches(secret, document(tokenPath)[u"claimSecretHash"]));

    // Refusals write nothing and print no code.
    put(QStringLiteral("daily_queues/") + queueId + QStringLiteral("/tokens/8"),
        Value(with(token,
                   {{QStringLiteral("businessId"), QStringLiteral("Owner000000000000000002")}})));
    struct Case
    {
        const char *name;
        QString queue;
        QString number;
        QString message;
    };
    const QString badQueue = QStringLiteral(
        "Give --queue-id as the business id, \"_\" and the day, as in uid_2026-05-29.");
    const QString badToken = QStringLiteral("Give --token as the token's number, as in 7.");
    const QString noToken = QStringLiteral("There is no such token in that queue.");
    // The first two queue ids are close to valid: one goes on into a deeper path, the other names
    // 30 February. "07" is refused although it means 7, because the token's document is named "7".
    // Token 8 exists but belongs to another business, and it gets the same answer as token 9,
    // which does not exist.
    const std::vector<Case> cases {
        {"QueueIdWithASlash", queueId + QStringLiteral("/tokens"), QStringLiteral("7"), badQueue},
        {"QueueIdOfNoRealDay", owner + QStringLiteral("_2026-02-30"), QStringLiteral("7"),
         badQueue},
        {"NoQueueId", QString(), QStringLiteral("7"), badQueue},
        {"TokenWithALeadingZero", queueId, QStringLiteral("07"), badToken},
        {"NoToken", queueId, QString(), badToken},
        {"TokenMissing", queueId, QStringLiteral("9"), noToken},
        {"TokenOfAnotherBusiness", queueId, QStringLiteral("8"), noToken},
    };
    // Holds the hash from the second link, so a refused run that minted a code anyway would be
    // seen as a change.
    const Value before = document(tokenPath);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result refused = mint(c.queue, c.number);
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.out.isEmpty());
        EXPECT_EQ(refused.err.trimmed(), c.message);
        EXPECT_EQ(document(tokenPath), before);
        // Token 8 is the one a careless lookup would find, so it is checked separately for a hash.
        EXPECT_FALSE(
            document(QStringLiteral("daily_queues/") + queueId + QStringLiteral("/tokens/8"))
                .map()
                .contains(QStringLiteral("claimSecretHash")));
    }
}

// Publishing writes a document that holds just what was given, while withdrawing flips isActive
// and keeps the rest. The expected values are whole documents, so leftover or missing entries
// fail.
TEST_F(AdminCommandTest, NoticesArePublishedWholeAndWithdrawnWithoutLosingTheirTexts)
{
    const QString card = QStringLiteral("settings/main_ad");
    const QString message = QStringLiteral("settings/global_message");
    const Result help = run({QStringLiteral("--help")});
    for (const char *command :
         {"publish-notice", "withdraw-notice", "publish-message", "withdraw-message"})
        EXPECT_TRUE(help.out.contains(QLatin1StringView(command))) << command;

    // The title and the image address have spaces around them that must be gone in the stored
    // card. The video link is plain http, which is accepted as well as https.
    const Result published = run(
        {QStringLiteral("publish-notice"), QStringLiteral("--title"), QStringLiteral(" शिविर "),
         QStringLiteral("--description"), QStringLiteral("Free eye check-up on Sunday"),
         QStringLiteral("--image-url"), QStringLiteral(" https://cdn.example.in/camp.jpg "),
         QStringLiteral("--action-link"), QStringLiteral("https://example.in/camp?day=sun"),
         QStringLiteral("--youtube-link"), QStringLiteral("http://youtu.be/abc")});
    ASSERT_EQ(published.code, 0) << published.err.toStdString();
    EXPECT_EQ(document(card),
              Value(ValueMap {
                  {QStringLiteral("isActive"), true},
                  {QStringLiteral("title"), QStringLiteral("शिविर")},
                  {QStringLiteral("description"), QStringLiteral("Free eye check-up on Sunday")},
                  {QStringLiteral("imageUrl"), QStringLiteral("https://cdn.example.in/camp.jpg")},
                  {QStringLiteral("actionLink"), QStringLiteral("https://example.in/camp?day=sun")},
                  {QStringLiteral("youtubeLink"), QStringLiteral("http://youtu.be/abc")}}));

    // A new notice replaces the old one whole: no picture or link of the old one stays on it.
    ASSERT_EQ(run({QStringLiteral("publish-notice"), QStringLiteral("--image-url"),
                   QStringLiteral("https://cdn.example.in/holiday.png")})
                  .code,
              0);
    // Title, description and both links of the first notice are missing here on purpose, since the
    // second run did not give them.
    const Value picture(ValueMap {
        {QStringLiteral("isActive"), true},
        {QStringLiteral("imageUrl"), QStringLiteral("https://cdn.example.in/holiday.png")}});
    EXPECT_EQ(document(card), picture);
    ASSERT_EQ(run({QStringLiteral("withdraw-notice")}).code, 0);
    // The picture's address is still there after withdrawal, so only the flag takes the notice
    // off.
    EXPECT_EQ(document(card), with(picture, {{QStringLiteral("isActive"), false}}));

    ASSERT_EQ(run({QStringLiteral("publish-message"), QStringLiteral("--message"),
                   QStringLiteral("  Clinic closed on Holi.  ")})
                  .code,
              0);
    // The message was given with two spaces on either side and is expected without them.
    const Value notice(
        ValueMap {{QStringLiteral("isActive"), true},
                  {QStringLiteral("message"), QStringLiteral("Clinic closed on Holi.")}});
    EXPECT_EQ(document(message), notice);
    ASSERT_EQ(run({QStringLiteral("withdraw-message")}).code, 0);
    EXPECT_EQ(document(message), with(notice, {{QStringLiteral("isActive"), false}}));
}

// The command must turn away a card with nothing to show, links that would have no text above
// them, and addresses that are not plain web links. No installation is made first, and both
// documents must still be missing at the end.
TEST_F(AdminCommandTest, ANoticeTheHomeCouldNotShowIsRefusedInOneLine)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString error;
    };
    const QString title = QStringLiteral("--title");
    // Starts with a space because the option's name is put in front. The user then learns which of
    // several links was wrong.
    const QString notLink = QStringLiteral(" must be an http or https address with a host.");
    const std::vector<Case> cases {
        {"EmptyCard",
         {QStringLiteral("publish-notice"), title, QStringLiteral("  ")},
         QStringLiteral("A notice needs a title, a description or an image address.")},
        {"LinkWithoutText",
         {QStringLiteral("publish-notice"), QStringLiteral("--image-url"),
          QStringLiteral("https://cdn.example.in/a.png"), QStringLiteral("--action-link"),
          QStringLiteral("https://example.in")},
         QStringLiteral("Links need a title or a description to show under.")},
        {"ScriptLink",
         {QStringLiteral("publish-notice"), title, QStringLiteral("Camp"),
          QStringLiteral("--action-link"), QStringLiteral("javascript:alert(1)")},
         QStringLiteral("--action-link") + notLink},
        {"FtpImage",
         {QStringLiteral("publish-notice"), title, QStringLiteral("Camp"),
          QStringLiteral("--image-url"), QStringLiteral("ftp://cdn.example.in/a.png")},
         QStringLiteral("--image-url") + notLink},
        {"VideoWithoutHost",
         {QStringLiteral("publish-notice"), title, QStringLiteral("Camp"),
          QStringLiteral("--youtube-link"), QStringLiteral("https:///watch")},
         QStringLiteral("--youtube-link") + notLink},
        {"LinkWithAHiddenUser",
         {QStringLiteral("publish-notice"), title, QStringLiteral("Camp"),
          QStringLiteral("--action-link"), QStringLiteral("https://bank.example@evil.example/")},
         QStringLiteral("--action-link") + notLink},
        {"BlankMessage",
         {QStringLiteral("publish-message"), QStringLiteral("--message"), {}},
         QStringLiteral("The message is required.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.arguments);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.error + u'\n');
        EXPECT_EQ(result.out, QString());
    }
    // Checked once after all cases, which is enough because no case here may write anything.
    EXPECT_EQ(document(QStringLiteral("settings/main_ad")), Value());
    EXPECT_EQ(document(QStringLiteral("settings/global_message")), Value());
}

// Goes from refused input to a made identity, and then opens the same folder through
// LocalGoogleIdentities to see which password the identity accepts.
TEST_F(AdminCommandTest, AGoogleIdentityIsMadeWithAPasswordFromStandardInput)
{
    // Named here so that the refused cases can look for it. No account was created beforehand, so
    // the file can only come from this command.
    const QString file = dir.filePath(QStringLiteral("auth/google_identities.sqlite"));
    const QString create = QStringLiteral("create-google-identity");
    const QString email = QStringLiteral("--email");
    const QString secret = QStringLiteral("secret1");
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString input;
        QString error;
    };
    // "abc12" has five characters, one fewer than the six required, so it tests the limit closely.
    const std::vector<Case> refused {
        {"NoEmail",
         {create},
         secret + u'\n',
         QStringLiteral("create-google-identity needs --email.")},
        {"NotAnAddress",
         {create, email, QStringLiteral("meera at example.in")},
         secret + u'\n',
         QStringLiteral("The email address is not valid.")},
        {"NoPassword",
         {create, email, QStringLiteral("meera@example.in")},
         QStringLiteral("\n"),
         QStringLiteral("A password is required.")},
        {"ShortPassword",
         {create, email, QStringLiteral("meera@example.in")},
         QStringLiteral("abc12\n"),
         QStringLiteral("The password must have at least 6 characters.")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const Result result = run(c.arguments, c.input);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.err, c.error + u'\n');
        EXPECT_EQ(result.out, QString());
        EXPECT_FALSE(QFileInfo::exists(file)) << "a refusal makes no file";
    }

    const Result made = run({create, email, QStringLiteral(" Meera@Example.in ")}, secret + u'\n');
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(made.out, QStringLiteral("The Google identity meera@example.in was made.\n"));
    EXPECT_FALSE(made.out.contains(secret) || made.err.contains(secret));

    // Uses another password, so the check at the end can tell whether a refused run replaced the
    // first one.
    const Result again
        = run({create, email, QStringLiteral("meera@example.in")}, QStringLiteral("another1\n"));
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, QStringLiteral("A Google identity with this email already exists.\n"));

    // The sign-in page proves the identity with the password typed here, and only with it.
    LocalCloud::Settings cloud;
    // Points the settings at the folder the command worked on, so both use the same identities
    // file.
    cloud.dataFolder = dir.path();
    LocalGoogleIdentities identities(LocalCloud::googleIdentitiesSettings(cloud));
    const auto token
        = identities.mint(QStringLiteral("meera@example.in"), secret, QStringLiteral("n"));
    // The token is read through the pointer next, so the test has to stop here if none was made.
    ASSERT_TRUE(token);
    EXPECT_EQ(
        identities.verify(*token, Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()))->email,
        QStringLiteral("meera@example.in"));
    // "another1" came with the refused second attempt. If it worked here, that run would have
    // changed the identity in spite of its error.
    EXPECT_FALSE(
        identities.mint(QStringLiteral("meera@example.in"), QStringLiteral("another1"), {}));

    const Result help = run({QStringLiteral("--help")});
    for (const char *command : {"create-google-identity", "texts"})
        EXPECT_TRUE(help.out.contains(QLatin1StringView(command))) << command;
}

/// Without --data the command works where the program keeps its data; the user's own data
/// folder is kept out of reach by a private XDG_DATA_HOME.
class AdminDefaultFolderTest : public AdminCommandTest
{
public:
    // The private home has to be in place before the program's folder is worked out, and the
    // application's names are part of that folder.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        nameApplication();
    }

    // Environment and application names belong to the whole process, so they are put back for the
    // tests that run after this one.
    void TearDown() override
    {
        QCoreApplication::setApplicationName(appName);
        QCoreApplication::setOrganizationName(orgName);
        // An unset variable and an empty one both read as an empty value, so the saved text cannot
        // tell them apart. The flag decides whether to restore or to remove it.
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", dataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // The folder under the data home is built from the organisation's name and the application's,
    // which are the same here.
    QString programFolder() const { return home.filePath(QStringLiteral("Parvelo/Parvelo")); }

    QTemporaryDir home;
    // These four are read while the fixture is constructed, which is before SetUp changes the
    // names and the variable. Moving the reads into SetUp after those changes would save the wrong
    // values.
    const QString appName = QCoreApplication::applicationName();
    const QString orgName = QCoreApplication::organizationName();
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
};

TEST_F(AdminDefaultFolderTest, HelpNamesTheProgramsFolderAndTheCategories)
{
    // Stops the test if the private home did not take effect, before the help text is compared
    // with a folder that would be the wrong one.
    ASSERT_EQ(appDataFolder(), programFolder());
    const Result help = runWithoutData({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(programFolder())) << help.out.toStdString();
    // Goes through the program's own list, so a category added there must also appear in the help.
    for (const QStringView category : BusinessCategory::values)
        EXPECT_TRUE(help.out.contains(category)) << category.toString().toStdString();
}

// Creates the same email in the default folder and then in the one given by --data. The second
// folder accepts it, which shows that the two are separate installations.
TEST_F(AdminDefaultFolderTest, WorksOnTheProgramsFolderUnlessDataNamesAnother)
{
    const Result created
        = runWithoutData({QStringLiteral("create-account"), QStringLiteral("--email"),
                          QStringLiteral("owner@example.in")},
                         kPassword + u'\n');
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    EXPECT_TRUE(QFileInfo(programFolder() + QStringLiteral("/store/documents.sqlite")).exists());

    // The same address is taken in the program's folder, and free in the one --data names.
    const Result again = runWithoutData(
        {QStringLiteral("create-account"), QStringLiteral("--email"),
         QStringLiteral("owner@example.in"), QStringLiteral("--data"), programFolder()},
        kPassword + u'\n');
    EXPECT_EQ(again.err.trimmed(), QStringLiteral("An account with this email already exists."));
    // This helper passes --data with the fixture's folder, where the address has not been used
    // yet. A 28-character uid means the account was made.
    EXPECT_EQ(createOwner().size(), 28);
}

/// Mails sent by the program's auth server on the same data folder, opened with the command.
class AdminMailLinkTest : public AdminCommandTest
{
public:
    using Json = nlohmann::json;

    // The clock is set before the owner is created, so that account already carries the manual
    // time. Command and server then work on the same folder with the same clock, which lets a test
    // make a link expire by moving the clock once.
    void SetUp() override
    {
        commandClock = &clock;
        createOwner();
        LocalCloud::Settings cloud;
        cloud.dataFolder = dir.path();
        cloud.clock = &clock;
        AuthServer::Settings settings = LocalCloud::authServerSettings(cloud);
        // Set by hand because no real server listens here. The tests use mail numbers and do not
        // fetch this address.
        settings.actionUrl = QUrl(QStringLiteral("http://127.0.0.1:45678/auth/action"));
        auth = std::make_unique<AuthServer>(settings);
    }

    // Hands a request straight to the server object and waits for its task, so no port or network
    // is involved. The reply must be JSON, as parsing throws otherwise.
    Json post(const char *path, const Json &body)
    {
        HttpRequest request;
        request.method = "POST";
        request.target = QByteArray(path);
        request.version = "HTTP/1.1";
        request.body = QByteArray::fromStdString(body.dump());
        return Json::parse(test::runTask(auth->handle(request)).body.toStdString());
    }

    // Gives an empty text when the reply has no error, so success and failure can both be checked
    // with one comparison.
    static std::string errorOf(const Json &reply)
    {
        return reply.contains("error") ? reply["error"]["message"].get<std::string>() : "";
    }

    // Tells whether a password works, and supplies the tokens of a new session when it does.
    Json signIn(const QString &password)
    {
        return post("/identitytoolkit/v1/accounts:signInWithPassword",
                    {{"email", "owner@example.in"}, {"password", password.toStdString()}});
    }

    /// Asks for a mail as the program would and returns its number in the outbox.
    QString mailOf(const QString &requestType)
    {
        // Verification is asked for by a signed-in user and needs an id token, while a reset is
        // asked for by someone who cannot sign in and names just the address. The verification
        // branch uses kPassword, so it works only while that is still the owner's password.
        Json body = {{"requestType", requestType.toStdString()}};
        if (requestType == QStringLiteral("VERIFY_EMAIL"))
            body["idToken"] = signIn(kPassword)["idToken"];
        else
            body["email"] = "owner@example.in";
        EXPECT_EQ(errorOf(post("/identitytoolkit/v1/accounts:sendOobCode", body)), "");
        // The mail just sent is the last in the list, so its id is the number the open command
        // needs.
        return QString::number(auth->accounts().mails().back().id);
    }

    // The input is for links that ask for a new password. Without it the command reads an empty
    // input.
    Result open(const QString &mail, const QString &input = {})
    {
        return run({QStringLiteral("open"), QStringLiteral("--id"), mail}, input);
    }

    // Reads the account through the server, so it shows that the command's change in the file is
    // visible there. The owner's account must still be under its first address.
    bool verified() const
    {
        return auth->accounts().byEmail(QStringLiteral("owner@example.in"))->emailVerified;
    }

    ManualClock clock {Timestamp::fromMSecs(1'780'000'000'000)};
    // Created in SetUp, because its settings need the data folder and the clock. It keeps running
    // while commands work on the same files.
    std::unique_ptr<AuthServer> auth;
};

TEST_F(AdminMailLinkTest, AVerificationLinkVerifiesTheAddressOnce)
{
    const QString mail = mailOf(QStringLiteral("VERIFY_EMAIL"));
    // Without this a verified address from the start would make the later check pass for nothing.
    ASSERT_FALSE(verified());

    const Result opened = open(mail);
    EXPECT_EQ(opened.code, 0) << opened.err.toStdString();
    EXPECT_EQ(opened.out.trimmed(),
              QStringLiteral("The email address owner@example.in is verified."));
    EXPECT_TRUE(verified());

    // The link was used up by the first opening, so the same mail number must now fail and print
    // nothing to standard output.
    const Result again = open(mail);
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err.trimmed(), QStringLiteral("This link was already used or is not valid."));
    EXPECT_EQ(again.out, QString());
}

// Follows one reset link through a refused password, a successful change and a second use.
// Afterwards the old password and the old session must both be dead.
TEST_F(AdminMailLinkTest, AResetLinkTakesTheNewPasswordFromStandardInputAndEndsSessions)
{
    // The session is opened before the reset, because the test must show that a refresh token from
    // earlier stops working.
    const std::string oldSession = signIn(kPassword)["refreshToken"].get<std::string>();
    const QString mail = mailOf(QStringLiteral("PASSWORD_RESET"));

    // "short" has five characters. The link must survive this refusal, or a typing mistake would
    // force the user to ask for another mail.
    const Result weak = open(mail, QStringLiteral("short\n"));
    EXPECT_EQ(weak.code, 1);
    EXPECT_EQ(weak.err.trimmed(), QStringLiteral("The password must have at least 6 characters."));

    // A refused password leaves the link usable.
    const QString secret = QStringLiteral("brand new 8");
    const Result reset = open(mail, secret + u'\n');
    EXPECT_EQ(reset.code, 0) << reset.err.toStdString();
    EXPECT_EQ(reset.out.trimmed(),
              QStringLiteral("The password for owner@example.in was changed."));
    EXPECT_FALSE(reset.out.contains(secret) || reset.err.contains(secret));

    // The old password fails and the new one works, so the password was replaced and not added
    // beside the first.
    EXPECT_EQ(errorOf(signIn(kPassword)), "INVALID_LOGIN_CREDENTIALS");
    EXPECT_EQ(errorOf(signIn(secret)), "");
    EXPECT_EQ(errorOf(post("/securetoken/v1/token",
                           {{"grant_type", "refresh_token"}, {"refresh_token", oldSession}})),
              "INVALID_REFRESH_TOKEN");

    const Result again = open(mail, QStringLiteral("again new 9\n"));
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err.trimmed(), QStringLiteral("This link was already used or is not valid."));
    // The second use was refused with a valid password on the input, so that password must not
    // have been set either.
    EXPECT_EQ(errorOf(signIn(QStringLiteral("again new 9"))), "INVALID_LOGIN_CREDENTIALS");
}

TEST_F(AdminMailLinkTest, AnEmailChangeLinkMovesTheLoginToTheNewAddressOnce)
{
    // Sent directly because mailOf covers two request types, and this one needs both an id token
    // and the new address.
    ASSERT_EQ(errorOf(post("/identitytoolkit/v1/accounts:sendOobCode",
                           {{"requestType", "VERIFY_AND_CHANGE_EMAIL"},
                            {"idToken", signIn(kPassword)["idToken"]},
                            {"newEmail", "rao@example.in"}})),
              "");
    const QString mail = QString::number(auth->accounts().mails().back().id);
    // The list separates its columns with tabs. The mail goes to the new address and not to the
    // present one.
    EXPECT_TRUE(run({QStringLiteral("mails")})
                    .out.contains(QStringLiteral("rao@example.in\tConfirm your new email")));

    const Result opened = open(mail);
    EXPECT_EQ(opened.code, 0) << opened.err.toStdString();
    EXPECT_EQ(opened.out.trimmed(), QStringLiteral("The login email is now rao@example.in."));
    const std::optional<Account> account
        = auth->accounts().byEmail(QStringLiteral("rao@example.in"));
    ASSERT_TRUE(account);
    // Opening the mail proves that the user can read the new address, so it counts as verified
    // without a second link.
    EXPECT_TRUE(account->emailVerified);
    // The login has moved, so the old address must no longer lead to an account.
    EXPECT_FALSE(auth->accounts().byEmail(QStringLiteral("owner@example.in")));

    const Result again = open(mail);
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err.trimmed(), QStringLiteral("This link was already used or is not valid."));
}

// Opens links after their time and one mail number that does not exist. Password and verification
// state must be as they were at the start.
TEST_F(AdminMailLinkTest, ADeadLinkChangesNothing)
{
    struct Case
    {
        const char *name;
        QString requestType;
        std::chrono::minutes wait;
    };
    using namespace std::chrono_literals;
    // The waits lie one minute past an hour and past a day, and the clock is not turned back
    // between cases. The second mail is sent when the clock already stands at 61 minutes, so its
    // 24 hours and 1 minute count from there.
    const std::vector<Case> cases {
        {"ExpiredReset", QStringLiteral("PASSWORD_RESET"), 61min},
        {"ExpiredVerification", QStringLiteral("VERIFY_EMAIL"), 24h + 1min},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString mail = mailOf(c.requestType);
        clock.advance(c.wait);
        // Offers a password that would be accepted, so the refusal can only come from the age of
        // the link. A verification link has no use for it.
        const Result opened = open(mail, QStringLiteral("brand new 8\n"));
        EXPECT_EQ(opened.code, 1);
        EXPECT_EQ(opened.err.trimmed(),
                  QStringLiteral("This link has expired. Ask for a new mail."));
        EXPECT_EQ(opened.out, QString());
    }
    const Result unknown = open(QStringLiteral("999"));
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err.trimmed(), QStringLiteral("No mail has this number."));

    // Checked after all cases: the expired verification did not verify the address, and the
    // expired reset left the old password in force.
    EXPECT_FALSE(verified());
    EXPECT_EQ(errorOf(signIn(kPassword)), "");
}

// Compares the printed list with the server's own outbox, line by line and in reverse.
TEST_F(AdminMailLinkTest, TextsAreListedNewestFirst)
{
    EXPECT_EQ(run({QStringLiteral("texts")}).out, QString()) << "none sent yet";
    // The second number is not an Indian one. The sign-in server sends to it all the same, unlike
    // the admin commands above, which insist on +91.
    for (const char *phone : {"+919812345678", "+14155550123"})
        EXPECT_EQ(errorOf(post("/identitytoolkit/v1/accounts:sendVerificationCode",
                               {{"phoneNumber", phone}})),
                  "");
    const std::vector<OutboxText> sent = auth->accounts().texts();
    ASSERT_EQ(sent.size(), 2u);

    const Result listed = run({QStringLiteral("texts")});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const OutboxText &text = sent[size_t(1 - i)];
        EXPECT_EQ(lines[i], QString::number(text.id) + u'\t' + text.to + u'\t' + text.body);
    }
    // The number asked for last must be on the first line. This pins the order even if the outbox
    // list itself were to change its own.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("+14155550123")));
}

} // namespace
} // namespace parvelo::admin_tool_test

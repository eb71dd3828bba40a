/*
 * Runs an operator's commands against the local back end. runAdminCommand parses the command line,
 * builds an AdminTool for the data folder and calls the method that goes with the command. The
 * tool opens the account database and the document store only when a command first needs them,
 * then keeps them for its own lifetime. An account is found by its email and turned into a uid,
 * which names the owner's profile and also serves as the business id. Methods check their input
 * ahead of their writes, and a refusal travels as an ArgumentError up to runAdminCommand, which
 * prints it.
 */
#include "backend/admin/admin_tool.h"

#include "backend/auth/auth_server.h"
#include "backend/auth/id_token.h"
#include "backend/auth/local_google_identities.h"
#include "backend/auth/sodium_init.h"
#include "backend/store/sqlite_document_server.h"
#include "models/accounts/account_deletion_request.h"
#include "models/accounts/phone_number.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_category.h"
#include "models/business/settings_schema.h"
#include "models/customer/booking_claim_code.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/errors.h"
#include "platform/files/app_data.h"
#include "platform/store/store_exception.h"
#include "platform/url/url_checks.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace parvelo {

namespace {

// "+91" and the program's own ten-digit rule, the only form the program signs in with and
// looks staff up by; staff phones also name documents.
QString indianPhone(const QString &text)
{
    // The length of 13 is the three characters of "+91" plus ten digits; mid(3) passes just those
    // ten to isValidPhone. Blanks around the number are dropped, blanks inside it make it fail.
    const QString phone = text.trimmed();
    if (phone.size() != 13 || !phone.startsWith(QStringLiteral("+91"))
        || !isValidPhone(QStringView(phone).mid(3)))
        throw ArgumentError(QStringLiteral("The phone number must be +91 followed by 10 digits."));
    return phone;
}

// Shared by the check before an account is created and by the failed link after it, so both ways
// of losing the number read the same.
const QString kPhoneTaken = QStringLiteral("Another account has this phone number.");

#ifdef Q_OS_UNIX
// The terminal's settings while the password is typed unseen: an interrupt puts them back, or
// the shell would stay without echo.
int hiddenTerminal = -1;
// A signal handler gets nothing but the signal number, so the descriptor and the settings to
// restore have to sit at file scope.
termios shownSettings {};

// Restores the echo, then lets the signal take its normal course. The default action must be back
// before the signal is raised again, or the raise would call this function once more instead of
// ending the program.
extern "C" void showTypingAndStop(int signal)
{
    ::tcsetattr(hiddenTerminal, TCSANOW, &shownSettings);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

/// One line of `in`. Typed at a terminal it is asked for with `prompt` on `err` and not
/// echoed; piped in, it is read as it comes, without a prompt.
QString readPassword(QTextStream &in, QTextStream &err, const QString &prompt)
{
#ifdef Q_OS_UNIX
    // The cast gives null when the stream reads from a string or another kind of device; the
    // descriptor is then -1 and the line is read plainly.
    const auto *file = qobject_cast<QFile *>(in.device());
    const int fd = file ? file->handle() : -1;
    termios shown {};
    // The last test also fills `shown`, the settings that are put back once the line is read.
    if (fd < 0 || !::isatty(fd) || ::tcgetattr(fd, &shown) != 0)
        return in.readLine();
    // ECHO is cleared on a copy, so every other terminal setting stays as the user had it.
    termios hidden = shown;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    // The Enter still moves the terminal to the next line.
    hidden.c_lflag |= ECHONL;
    // Both globals are filled before the handlers are installed, so a signal arriving at once
    // already finds the right descriptor and settings.
    hiddenTerminal = fd;
    shownSettings = shown;
    const auto previousInterrupt = std::signal(SIGINT, showTypingAndStop);
    const auto previousTerminate = std::signal(SIGTERM, showTypingAndStop);
    // Anything typed before the prompt was echoed already: it must not become the password.
    // The echo goes off before the prompt shows, so that a password typed the moment the prompt
    // appears is neither shown nor thrown away with that earlier input.
    ::tcsetattr(fd, TCSAFLUSH, &hidden);
    // The prompt goes to `err`, which keeps `out` for results that may be piped on. It ends
    // without a newline, so it needs the flush to show before the read blocks.
    err << prompt << Qt::flush;
    const QString line = in.readLine();
    ::tcsetattr(fd, TCSANOW, &shown);
    // The earlier handlers return only after the echo is back on. The other way round, an
    // interrupt between the two steps would end the program with the echo still off.
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
    return line;
#else
    Q_UNUSED(err);
    Q_UNUSED(prompt);
    return in.readLine();
#endif
}

// Builds the comma-separated names for both the help text and the unknown-category message, so a
// category added to BusinessCategory::values shows up in both.
QString categoryList()
{
    QStringList names;
    for (const QStringView category : BusinessCategory::values)
        names << category.toString();
    return names.join(QStringLiteral(", "));
}

// Returns the trimmed text, or throws with `what` as the start of the sentence: blanks given for
// "The name" produce "The name is required."
QString required(const QString &value, const QString &what)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(what + QStringLiteral(" is required."));
    return trimmed;
}

// Stores whole rupees as an integer and other amounts as a double: "250" and "250.00" both become
// the integer 250, while "99.50" becomes the double 99.5. Empty text does not match the pattern,
// so a fee has to be given, even if it is "0".
Value feeValue(const QString &text)
{
    // The anchored pattern must cover the whole text, so "-5", ".5", "5." and "1,000" are all
    // refused. Seven digits before the point keep the value far inside what qint64 and double hold
    // exactly for whole numbers.
    static const QRegularExpression money(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,7}(\\.[0-9]{1,2})?")));
    if (!money.match(text.trimmed()).hasMatch())
        throw ArgumentError(
            QStringLiteral("The fee must be rupees, not negative, with at most two decimals."));
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(u'.'))
        return Value(trimmed.toLongLong());
    const double rupees = trimmed.toDouble();
    // The cast cuts off the fraction, so the two sides are equal only for a whole amount: 250.0
    // equals 250, but 99.5 does not equal 99.
    if (rupees == static_cast<double>(static_cast<qint64>(rupees)))
        return Value(static_cast<qint64>(rupees));
    return Value(rupees);
}

// Turns the server's error codes into sentences for the operator. Codes are matched by their
// beginning, so one that carries further text after its name is still recognised; an unlisted code
// is shown as it came.
QString authErrorText(const AuthServerError &error)
{
    const QByteArray code = error.code();
    if (code.startsWith("EMAIL_EXISTS"))
        return QStringLiteral("An account with this email already exists.");
    if (code.startsWith("WEAK_PASSWORD"))
        return QStringLiteral("The password must have at least 6 characters.");
    if (code.startsWith("INVALID_EMAIL"))
        return QStringLiteral("The email address is not valid.");
    if (code.startsWith("MISSING_PASSWORD"))
        return QStringLiteral("A password is required.");
    return QStringLiteral("The account could not be created (%1).").arg(QString::fromLatin1(code));
}

// Only the wording for a taken email differs from authErrorText; every other code is passed on to
// it.
QString identityErrorText(const AuthServerError &error)
{
    if (error.code().startsWith("EMAIL_EXISTS"))
        return QStringLiteral("A Google identity with this email already exists.");
    return authErrorText(error);
}

// Codes of mailed links have their own texts, because here the usual failures are a used or
// expired link rather than a bad email.
QString linkErrorText(const AuthServerError &error)
{
    const QByteArray code = error.code();
    if (code.startsWith("INVALID_OOB_CODE"))
        return QStringLiteral("This link was already used or is not valid.");
    if (code.startsWith("EXPIRED_OOB_CODE"))
        return QStringLiteral("This link has expired. Ask for a new mail.");
    if (code.startsWith("WEAK_PASSWORD"))
        return QStringLiteral("The password must have at least 6 characters.");
    return QStringLiteral("The link could not be followed (%1).").arg(QString::fromLatin1(code));
}

// Runs one step with a mailed code and turns an AuthServerError into an ArgumentError with a
// readable text. Exceptions of other types pass through unchanged. The step must return something
// that converts to QString.
template<typename Step>
QString followLink(Step step)
{
    try {
        return step();
    } catch (const AuthServerError &error) {
        throw ArgumentError(linkErrorText(error));
    }
}

// Empty text, letters and numbers too large for qint64 all clear `ok`. The message is the one
// AdminTool::mail gives for an unknown number, so a mistyped number and a missing mail look alike.
qint64 mailNumber(const QString &text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        throw ArgumentError(QStringLiteral("No mail has this number."));
    return number;
}

// Builds a write that changes only the fields in `data` and, with its empty precondition, does not
// depend on the document's update time. Callers use it where other fields of the same document
// must survive; the notices use Set instead to drop old fields.
DocumentWrite mergeWrite(const QString &path, ValueMap data)
{
    return {DocumentWrite::Kind::Merge, path, Value(std::move(data)), {}, false};
}

// The home opens these addresses in the user's browser, so only what it would open passes.
void insertLink(ValueMap &card, const QString &field, const QString &option, const QString &link)
{
    // A link that was not given leaves its field out of the card entirely. `option` serves only
    // the error text, so that the operator sees which argument to correct.
    if (link.trimmed().isEmpty())
        return;
    if (!webAddress(link))
        throw ArgumentError(option
                            + QStringLiteral(" must be an http or https address with a host."));
    card.insert(field, link.trimmed());
}

} // namespace

// Opens no file: auth() and store() do that on first use, so a command refused early leaves the
// folder alone.
AdminTool::AdminTool(Settings settings)
    : _settings(std::move(settings))
{
    // The account database, the identities and the document store all take their paths from these
    // settings, so an empty folder is refused at once.
    if (_settings.dataFolder.isEmpty())
        throw ArgumentError(QStringLiteral("A data folder is required."));
}

// Defined here, where the headers above make AuthServer a complete type, as deleting through a
// unique_ptr requires.
AdminTool::~AdminTool() = default;

// Builds the account server on the first call and returns the same one afterwards. Code that only
// wants to look something up goes through existingAccounts(), which does not build it for a folder
// without accounts.
AuthServer &AdminTool::auth()
{
    if (!_auth)
        _auth = std::make_unique<AuthServer>(LocalCloud::authServerSettings(_settings));
    return *_auth;
}

// Returns null when no server is open and the database file does not exist, so a lookup in an
// empty folder does not create one. Callers read null as "no accounts". The pointer belongs to the
// server held in _auth and must not outlive this tool.
AccountStore *AdminTool::existingAccounts()
{
    if (!_auth && !QFileInfo::exists(LocalCloud::authServerSettings(_settings).databasePath))
        return nullptr;
    return &auth().accounts();
}

// Opens the document store on first use, with the clock from the settings, so a caller that
// supplies its own clock also decides the time the store works with.
SqliteDocumentServer &AdminTool::store()
{
    if (!_store) {
        SqliteDocumentServer::Options options;
        options.clock = _settings.clock;
        _store = std::make_shared<SqliteDocumentServer>(
            LocalCloud::documentStorePath(_settings.dataFolder), options);
    }
    return *_store;
}

// Creates the account first and links the phone number second. These are two separate steps, so
// when the second fails the new account is removed again. Without a number the method ends after
// the first step.
Account AdminTool::createAccount(const QString &email, const QString &password,
                                 const std::optional<QString> &verifiedPhone)
{
    const std::optional<QString> phone
        = verifiedPhone ? std::optional(indianPhone(*verifiedPhone)) : std::nullopt;
    // Checked before any file is opened, so that a refused account leaves a new data folder
    // as it was; the server checks again when it creates the account.
    try {
        // The returned address is not needed here, only the exception; createAccount below gets
        // the email as it was given.
        AuthServer::checkNewCredentials(email, password);
    } catch (const AuthServerError &error) {
        throw ArgumentError(authErrorText(error));
    }
    // Catches the usual case of a taken number before an account exists. It cannot exclude another
    // process taking the number right afterwards, so the result of the later link is checked as
    // well.
    if (phone) {
        const AccountStore *accounts = existingAccounts();
        if (accounts && accounts->byPhoneNumber(*phone))
            throw ArgumentError(kPhoneTaken);
    }
    // The first account makes the installation whole, as the local cloud would find it.
    store();
    Account account;
    // Past this point an account exists, so each later failure has to remove it.
    try {
        account = auth().createAccount(email, password);
    } catch (const AuthServerError &error) {
        throw ArgumentError(authErrorText(error));
    }
    if (!phone)
        return account;
    bool linked = false;
    // setPhoneNumber can fail in two ways: it throws, or it returns false because the number is
    // taken. Both remove the account; the bare throw passes the original exception on unchanged.
    try {
        linked = auth().accounts().setPhoneNumber(account.uid, phone);
    } catch (...) {
        auth().accounts().remove(account.uid);
        throw;
    }
    if (!linked) {
        // Another process linked the number since the check: the command still leaves no account.
        auth().accounts().remove(account.uid);
        throw ArgumentError(kPhoneTaken);
    }
    // This copy was made before the number was linked, so it is brought up to date by hand for the
    // caller.
    account.phoneNumber = phone;
    return account;
}

// Creates an identity in the local Google sign-in data, which has its own settings and is separate
// from the accounts createAccount makes. Returns the address as checkNewCredentials gave it, which
// is also the one stored.
QString AdminTool::createGoogleIdentity(const QString &email, const QString &password)
{
    // Checked before the identity file is opened, so that a refusal leaves no file behind.
    QString address;
    try {
        address = AuthServer::checkNewCredentials(email, password);
    } catch (const AuthServerError &error) {
        throw ArgumentError(identityErrorText(error));
    }
    // Kept local because no other command uses the identities; it goes away when the method
    // returns.
    LocalGoogleIdentities identities(LocalCloud::googleIdentitiesSettings(_settings));
    try {
        identities.create(address, password);
    } catch (const AuthServerError &error) {
        throw ArgumentError(identityErrorText(error));
    }
    return address;
}

// Looks the email up trimmed and in lower case, so capitals and stray blanks in the argument do
// not matter. A folder without an account database and an unknown email end in the same refusal.
QString AdminTool::uidOf(const QString &email)
{
    const AccountStore *accounts = existingAccounts();
    const std::optional<Account> account
        = accounts ? accounts->byEmail(email.trimmed().toLower()) : std::nullopt;
    if (!account)
        throw ArgumentError(QStringLiteral("No account has this email."));
    return account->uid;
}

// Writes the owner's profile that turns an existing account into an active business. Category,
// names, fee and account are all checked while the profile is built, and the store is reached only
// in the last step, so a refusal writes nothing. The returned uid is the business id that staff
// grants refer to.
QString AdminTool::seedBusiness(const BusinessSeed &seed)
{
    // The normalised text is still compared with the known values, because normalising alone does
    // not prove that the category exists.
    const QString category = BusinessCategory::normalize(Value(seed.category));
    if (std::find(BusinessCategory::values.begin(), BusinessCategory::values.end(),
                  QStringView(category))
        == BusinessCategory::values.end())
        throw ArgumentError(QStringLiteral("Unknown category. Use one of: ") + categoryList()
                            + u'.');
    ValueMap profile;
    profile.insert(QStringLiteral("role"), QStringLiteral("owner"));
    profile.insert(QStringLiteral("status"), QStringLiteral("active"));
    profile.insert(QStringLiteral("category"), category);
    profile.insert(QStringLiteral("name"), required(seed.name, QStringLiteral("The name")));
    profile.insert(QStringLiteral("businessName"),
                   required(seed.businessName, QStringLiteral("The business name")));
    profile.insert(QStringLiteral("consultationFee"), feeValue(seed.feeRupees));
    // These four may be left out. They are then stored as empty strings, so seeding the same
    // business again without them clears what was there before.
    profile.insert(QStringLiteral("address"), seed.address.trimmed());
    profile.insert(QStringLiteral("state"), seed.state.trimmed());
    profile.insert(QStringLiteral("district"), seed.district.trimmed());
    profile.insert(QStringLiteral("tehsil"), seed.tehsil.trimmed());
    const QString uid = uidOf(seed.email);
    profile.insert(QStringLiteral("uid"), uid);
    // Merged, so that seeding again keeps fields not listed here, among them the block and
    // deactivation flags set by setFlag on the same document.
    store().commitWrites({mergeWrite(UserSchema::path(uid), profile)});
    return uid;
}

// Lets a phone number work for the owner's business. Both the number and the owner are resolved
// before the store is touched.
void AdminTool::grantStaff(const QString &ownerEmail, const QString &phoneE164,
                           bool canControlQueue, bool canManagePayments)
{
    const QString phone = indianPhone(phoneE164);
    const QString business = uidOf(ownerEmail);
    // The two writes go in one commit, so the assignment and the grant appear together. The
    // assignment's path holds only the phone: granting the same number for a second business
    // points the assignment there, while the first business's grant stays as it was. Both
    // permissions are written each time, so running the command again without one of the switches
    // takes that permission away.
    store().commitWrites({mergeWrite(StaffGrantSchema::assignmentPath(phone),
                                     {{QStringLiteral("businessId"), business},
                                      {QStringLiteral("phoneE164"), phone}}),
                          mergeWrite(StaffGrantSchema::tenantGrantPath(business, phone),
                                     {{QStringLiteral("enabled"), true},
                                      {QStringLiteral("businessId"), business},
                                      {QStringLiteral("phoneE164"), phone},
                                      {QStringLiteral("canControlQueue"), canControlQueue},
                                      {QStringLiteral("canManagePayments"), canManagePayments}})});
}

// Switches the grant off and leaves its permission fields in place. A later grantStaff for the
// same pair sets `enabled` back to true and writes both permissions anew.
void AdminTool::revokeStaff(const QString &ownerEmail, const QString &phoneE164)
{
    const QString phone = indianPhone(phoneE164);
    const QString business = uidOf(ownerEmail);
    // The assignment may already name another business; only this business's grant goes.
    store().commitWrites({mergeWrite(StaffGrantSchema::tenantGrantPath(business, phone),
                                     {{QStringLiteral("enabled"), false}})});
}

// Sets one boolean in the profile of the account with this email. Lifting a flag writes false and
// does not delete the field.
void AdminTool::setFlag(const QString &email, const QString &field, bool value)
{
    const QString uid = uidOf(email);
    store().commitWrites({mergeWrite(UserSchema::path(uid), {{field, value}})});
}

// Block and deactivation are separate fields of one profile, so lifting one does not lift the
// other.
void AdminTool::setBlocked(const QString &email, bool blocked)
{
    setFlag(email, QStringLiteral("adminAccessBlocked"), blocked);
}

void AdminTool::setDeactivated(const QString &email, bool deactivated)
{
    setFlag(email, QStringLiteral("accountDeactivated"), deactivated);
}

// Accepts an owner's pending request and deactivates the account in one commit. The steps are:
// read both documents, check them, then write both on condition that they are still as read.
void AdminTool::acceptDeletion(const QString &email)
{
    const QString uid = uidOf(email);
    const QString requestPath = AccountDeletionRequestSchema::path(uid);
    const QString profilePath = UserSchema::path(uid);
    // Results come back in the order of the paths, the request first and the profile second; a
    // document that does not exist is an empty optional.
    const auto found = store().getDocuments({requestPath, profilePath});
    const std::optional<StoredDocument> &stored = found.at(0);
    const std::optional<StoredDocument> &profile = found.at(1);
    const AccountDeletionRequest request
        = AccountDeletionRequest::read(stored ? std::optional(stored->data) : std::nullopt, uid);
    // The checks go from general to particular, so each message fits its case: no request, a
    // damaged one, one already accepted, and finally any other status that is not pending. The
    // commit below reads stored->updateTime, so a missing request must be refused here.
    if (!request.exists())
        throw ArgumentError(QStringLiteral("This account has not asked to be closed."));
    if (!request.isValidRecord())
        throw ArgumentError(QStringLiteral(
            "This account's request to be closed is damaged; it was left as it is."));
    if (request.status() == AccountDeletionRequestStatus::accepted)
        throw ArgumentError(
            QStringLiteral("This account's request to be closed was accepted already."));
    if (request.status() != AccountDeletionRequestStatus::pending)
        throw ArgumentError(QStringLiteral("This account's request to be closed is not pending."));
    // A missing profile is passed on as an empty optional. namesOwner has to refuse it, because
    // the commit below reads profile->updateTime without another check.
    const std::optional<Value> profileData = profile ? std::optional(profile->data) : std::nullopt;
    if (!AccountDeletionRequestSchema::namesOwner(profileData, uid))
        throw ArgumentError(QStringLiteral("This account is not a business owner's."));

    // Both writes hold only if neither document changed since it was read here, so that a
    // request the program rewrote meanwhile is never accepted unseen.
    const ValueMap accepted {{AccountDeletionRequestSchema::Field::status.toString(),
                              AccountDeletionRequestSchema::acceptedText.toString()}};
    const ValueMap deactivated {
        {AccountDeletionRequestSchema::ProfileField::accountDeactivated.toString(), true}};
    try {
        // Each write carries the update time seen at the read. If the owner changes the request
        // after it was read, its time no longer matches and the profile is not deactivated either.
        store().commitWrites({{DocumentWrite::Kind::Update, requestPath, Value(accepted),
                               Precondition::updatedAt(stored->updateTime), false},
                              {DocumentWrite::Kind::Update, profilePath, Value(deactivated),
                               Precondition::updatedAt(profile->updateTime), false}});
    } catch (const StoreException &error) {
        // A document changed since the read gives failedPrecondition, one deleted since then gives
        // notFound; running the command again sorts out both. Other store errors are real failures
        // and go on to the caller.
        if (error.code() != storecode::failedPrecondition && error.code() != storecode::notFound)
            throw;
        throw ArgumentError(QStringLiteral(
            "The request or the profile changed while it was read; nothing was written. Run the "
            "command again."));
    }
}

// Gives a token a new secret and returns the long code that carries it. The document receives only
// the secret's hash, so the code cannot be shown a second time. Each run writes a new hash over
// the last, after which a code printed earlier no longer matches the token.
QString AdminTool::mintClaimLink(const QString &queueId, const QString &tokenId)
{
    // The id splits into business and day: "uid_2026-05-29" is business "uid" on 29 May 2026.
    // Blanks from copying are trimmed off both arguments.
    const std::optional<QueueDay> day = QueueDay::fromId(queueId.trimmed());
    if (!day)
        throw ArgumentError(QStringLiteral(
            "Give --queue-id as the business id, \"_\" and the day, as in uid_2026-05-29."));
    const std::optional<qint64> number = TokenSchema::parseTokenId(tokenId.trimmed());
    if (!number)
        throw ArgumentError(QStringLiteral("Give --token as the token's number, as in 7."));
    // The path is built from the parsed day and number rather than the typed text, and the long
    // code below uses the same two values, so both refer to one token.
    const QString path = TokenSchema::path(day->id(), *number);
    const std::optional<StoredDocument> token = store().getDocuments({path}).at(0);
    // The business stored in the token must also agree with the one in the queue id; a mismatch is
    // reported just like a missing token.
    if (!token || token->data[TokenSchema::Field::businessId] != Value(day->businessId()))
        throw ArgumentError(QStringLiteral("There is no such token in that queue."));

    const QString secret = QString::fromLatin1(randomBase64Url(32));
    const ValueMap hash {
        {BookingClaimCode::tokenSecretHashField.toString(), BookingClaimCode::secretHash(secret)}};
    // Written only if the token is unchanged since the read, so the business checked above is
    // still the one in the document when the hash goes in.
    try {
        store().commitWrites({{DocumentWrite::Kind::Update, path, Value(hash),
                               Precondition::updatedAt(token->updateTime), false}});
    } catch (const StoreException &error) {
        if (error.code() != storecode::failedPrecondition && error.code() != storecode::notFound)
            throw;
        throw ArgumentError(QStringLiteral(
            "The token changed while it was read; nothing was written. Run the command again."));
    }
    // Built after the commit, so no code is handed out whose hash the store did not take.
    return BookingClaimCode::longCode(day->id(), *number, secret);
}

// Goes through the same phone rule as accounts and staff, so a missing --phone arrives as empty
// text and is refused before the store is opened.
void AdminTool::setAdminContact(const QString &phone)
{
    const QString contact = indianPhone(phone);
    store().commitWrites(
        {mergeWrite(SettingsSchema::adminContactPath, {{QStringLiteral("phone"), contact}})});
}

// Builds the complete card in memory and writes it in one step. All checks come first, so a
// refused notice leaves the published one standing.
void AdminTool::publishNoticeCard(const NoticeCard &notice)
{
    const QString title = notice.title.trimmed();
    const QString description = notice.description.trimmed();
    // Any one of the three is enough: a picture alone makes a valid card.
    if (title.isEmpty() && description.isEmpty() && notice.imageUrl.trimmed().isEmpty())
        throw ArgumentError(
            QStringLiteral("A notice needs a title, a description or an image address."));
    // The card draws its buttons under the title or description; without them a link
    // would be published but never shown.
    const bool hasLink
        = !notice.actionLink.trimmed().isEmpty() || !notice.youtubeLink.trimmed().isEmpty();
    // Reached, for example, with an image and a video link but no text: the image satisfies the
    // check above, yet the button would have no place on the card.
    if (hasLink && title.isEmpty() && description.isEmpty())
        throw ArgumentError(QStringLiteral("Links need a title or a description to show under."));
    ValueMap card;
    card.insert(QStringLiteral("isActive"), true);
    // Empty texts are left out rather than stored as empty strings; the same goes for links in
    // insertLink.
    if (!title.isEmpty())
        card.insert(QStringLiteral("title"), title);
    if (!description.isEmpty())
        card.insert(QStringLiteral("description"), description);
    // A bad address throws here, before the commit. The option names passed along match those
    // declared in runAdminCommand and must change with them.
    insertLink(card, QStringLiteral("imageUrl"), QStringLiteral("--image-url"), notice.imageUrl);
    insertLink(card, QStringLiteral("actionLink"), QStringLiteral("--action-link"),
               notice.actionLink);
    insertLink(card, QStringLiteral("youtubeLink"), QStringLiteral("--youtube-link"),
               notice.youtubeLink);
    // Replaced whole, so that no field of an earlier notice shows up on this one.
    store().commitWrites({{DocumentWrite::Kind::Set,
                           SettingsSchema::mainAdPath,
                           Value(std::move(card)),
                           {},
                           false}});
}

// Only the active flag changes, so the texts and links stay in the document until
// publishNoticeCard replaces it.
void AdminTool::withdrawNoticeCard()
{
    store().commitWrites(
        {mergeWrite(SettingsSchema::mainAdPath, {{QStringLiteral("isActive"), false}})});
}

// A blank message is refused while the map is being built, before the store is opened.
void AdminTool::publishNoticeMessage(const QString &message)
{
    const ValueMap notice {
        {QStringLiteral("isActive"), true},
        {QStringLiteral("message"), required(message, QStringLiteral("The message"))}};
    // Set replaces the document, so it holds exactly these two fields afterwards, whatever stood
    // there before.
    store().commitWrites(
        {{DocumentWrite::Kind::Set, SettingsSchema::globalMessagePath, Value(notice), {}, false}});
}

// Works like withdrawNoticeCard on the other document; the card and the message are published and
// withdrawn independently.
void AdminTool::withdrawNoticeMessage()
{
    store().commitWrites(
        {mergeWrite(SettingsSchema::globalMessagePath, {{QStringLiteral("isActive"), false}})});
}

// A folder without an account database gives an empty list and stays without one.
std::vector<OutboxMail> AdminTool::mails()
{
    const AccountStore *accounts = existingAccounts();
    return accounts ? accounts->mails() : std::vector<OutboxMail> {};
}

// Searches the whole list for the number and returns a copy, since the list itself is gone once
// the method returns.
OutboxMail AdminTool::mail(qint64 id)
{
    for (const OutboxMail &mail : mails()) {
        if (mail.id == id)
            return mail;
    }
    throw ArgumentError(QStringLiteral("No mail has this number."));
}

// Gives the sent texts newest first. Like mails(), it returns an empty list when there is no
// account database.
std::vector<OutboxText> AdminTool::texts()
{
    const AccountStore *accounts = existingAccounts();
    std::vector<OutboxText> texts = accounts ? accounts->texts() : std::vector<OutboxText> {};
    // The account store lists them the other way round, so the copy is reversed here.
    std::reverse(texts.begin(), texts.end());
    return texts;
}

// Reads from a mail's link what it does and the code that authorises it. Nothing is sent or used
// up; the caller passes the result to the method that fits its mode.
AdminTool::MailLink AdminTool::linkOf(const OutboxMail &mail)
{
    // Strict parsing turns a malformed link into an empty URL. That has no query, so the code
    // stays empty and the mail is refused below.
    const QUrlQuery query(QUrl(mail.link, QUrl::StrictMode));
    const QString mode = query.queryItemValue(QStringLiteral("mode"), QUrl::FullyDecoded);
    MailLink link;
    // Fully decoded, so that characters written as percent escapes in the link are compared in
    // their plain form.
    link.code = query.queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
    if (mode == QStringLiteral("verifyEmail"))
        link.mode = MailLink::Mode::VerifyEmail;
    else if (mode == QStringLiteral("resetPassword"))
        link.mode = MailLink::Mode::ResetPassword;
    else if (mode == QStringLiteral("verifyAndChangeEmail"))
        link.mode = MailLink::Mode::ChangeEmail;
    else
        link.code.clear();
    // One test covers a mail without a link, a link without a code and an unknown mode, whose code
    // was cleared just above.
    if (link.code.isEmpty())
        throw ArgumentError(QStringLiteral("This mail has no link that can be opened here."));
    return link;
}

// Returns the address of the account whose email was verified, for the caller to print; a used or
// expired code ends as an ArgumentError through followLink.
QString AdminTool::verifyEmail(const MailLink &link)
{
    return followLink([&] { return auth().applyEmailVerificationCode(link.code).email; });
}

// Returns the account's email as it stands after the change, which is the new login address.
QString AdminTool::changeEmail(const MailLink &link)
{
    return followLink([&] { return auth().applyEmailChangeCode(link.code).email; });
}

// Tests the code without using it up, so that the same link can then go to resetPassword. Returns
// the text that names the account in the final message.
QString AdminTool::checkPasswordReset(const MailLink &link)
{
    return followLink([&] { return auth().checkPasswordResetCode(link.code); });
}

// Uses the code and sets the password in one call. The server judges both again, so a link that
// expired since checkPasswordReset, or a weak password, is still refused here.
QString AdminTool::resetPassword(const MailLink &link, const QString &newPassword)
{
    return followLink([&] { return auth().confirmPasswordReset(link.code, newPassword); });
}

// Returns the exit code: 0 for success and help, 1 when a command is refused or fails, 2 when the
// command line itself is wrong. Results go to `out`, prompts and errors to `err`. `arguments` must
// begin with the program's name, because the parser skips the first entry.
int runAdminCommand(const QStringList &arguments, QTextStream &passwordInput, QTextStream &out,
                    QTextStream &err, const Clock *clock)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Administers the local back end."));
    parser.addHelpOption();
    // The option objects are used again below to read the values, so each name is spelled only
    // once.
    const QCommandLineOption data(
        QStringLiteral("data"),
        QStringLiteral("The data folder; without it, the program's own (named below)."),
        QStringLiteral("folder"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("Account email."),
                                   QStringLiteral("email"));
    const QCommandLineOption phone(QStringLiteral("phone"),
                                   QStringLiteral("Phone number, +91 and 10 digits."),
                                   QStringLiteral("phone"));
    const QCommandLineOption category(QStringLiteral("category"),
                                      QStringLiteral("Category: one of %1.").arg(categoryList()),
                                      QStringLiteral("category"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Owner's name."),
                                  QStringLiteral("name"));
    const QCommandLineOption businessName(QStringLiteral("business-name"),
                                          QStringLiteral("Business name."), QStringLiteral("name"));
    const QCommandLineOption fee(QStringLiteral("fee"), QStringLiteral("Fee in rupees."),
                                 QStringLiteral("rupees"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Address."),
                                     QStringLiteral("text"));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("State."),
                                   QStringLiteral("text"));
    const QCommandLineOption district(QStringLiteral("district"), QStringLiteral("District."),
                                      QStringLiteral("text"));
    const QCommandLineOption tehsil(QStringLiteral("tehsil"), QStringLiteral("Tehsil."),
                                    QStringLiteral("text"));
    // Without a value name an option is a plain switch: it takes no argument and is read with
    // isSet.
    const QCommandLineOption queue(QStringLiteral("queue"), QStringLiteral("May run the queue."));
    const QCommandLineOption payments(QStringLiteral("payments"),
                                      QStringLiteral("May record payments."));
    const QCommandLineOption undo(QStringLiteral("undo"),
                                  QStringLiteral("Lift the block or deactivation."));
    const QCommandLineOption queueId(QStringLiteral("queue-id"),
                                     QStringLiteral("claim-link: the day queue's id."),
                                     QStringLiteral("id"));
    const QCommandLineOption tokenNumber(QStringLiteral("token"),
                                         QStringLiteral("claim-link: the token's number."),
                                         QStringLiteral("number"));
    const QCommandLineOption id(QStringLiteral("id"), QStringLiteral("Mail number."),
                                QStringLiteral("number"));
    const QCommandLineOption title(QStringLiteral("title"),
                                   QStringLiteral("Notice card: the bold first line."),
                                   QStringLiteral("text"));
    const QCommandLineOption description(QStringLiteral("description"),
                                         QStringLiteral("Notice card: the body text."),
                                         QStringLiteral("text"));
    const QCommandLineOption imageUrl(QStringLiteral("image-url"),
                                      QStringLiteral("Notice card: picture address (http/https)."),
                                      QStringLiteral("address"));
    const QCommandLineOption actionLink(
        QStringLiteral("action-link"),
        QStringLiteral("Notice card: address of the \"Click Here\" button (http/https)."),
        QStringLiteral("address"));
    const QCommandLineOption youtubeLink(
        QStringLiteral("youtube-link"),
        QStringLiteral("Notice card: video address of the \"Watch Video\" button (http/https)."),
        QStringLiteral("address"));
    const QCommandLineOption message(QStringLiteral("message"),
                                     QStringLiteral("The one-time notice's text."),
                                     QStringLiteral("text"));
    // An option missing from this list would be refused by parse() as unknown, even though its
    // object exists.
    parser.addOptions({data,       email,       phone,   category, name,        businessName,
                       fee,        address,     state,   district, tehsil,      queue,
                       payments,   undo,        id,      title,    description, imageUrl,
                       actionLink, youtubeLink, message, queueId,  tokenNumber});
    // This text only feeds the help. The parser does not check the command against it; the list
    // further down does.
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("create-account (password on standard input), create-google-identity "
                       "(a Google identity for the sign-in page of local mode: --email, "
                       "password on standard input), seed-business, "
                       "grant-staff, revoke-staff, block, deactivate, accept-deletion (an "
                       "owner's pending request to close the account: accepted, and the "
                       "account deactivated), set-admin-contact, "
                       "publish-notice (the notice card on every business home: --title, "
                       "--description, --image-url, --action-link, --youtube-link), "
                       "withdraw-notice, publish-message (the one-time notice: --message), "
                       "withdraw-message, "
                       "mails, mail, open (a mail's link; a new password on standard input), "
                       "texts (the text messages sent, newest first), "
                       "claim-link (a long code that attaches a token to a customer's account: "
                       "--queue-id, --token; printed once, kept nowhere), "
                       "serve"));
    // parse() reports a mistake and returns, while process() would print and end the whole
    // program. This way the caller's streams get the text and the caller gets the exit code.
    if (!parser.parse(arguments)) {
        err << parser.errorText() << Qt::endl;
        return 2;
    }
    // parse() does not act on the help option by itself. It is handled before the command is
    // looked at, so help works without one.
    if (parser.isSet(QStringLiteral("help"))) {
        // On a line of its own: the option column would wrap a long path.
        out << parser.helpText() << "\nThe program's own data folder:\n  " << appDataFolder()
            << Qt::endl;
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    // Options and the program's name are not counted here, so a text value with blanks that was
    // not quoted usually ends up in this refusal.
    if (positional.size() != 1) {
        err << "Name one command; see --help." << Qt::endl;
        return 2;
    }
    const QString command = positional.first();
    // A new command needs its name here and a branch below: without the name it is refused as
    // unknown, without the branch it would do nothing and still return 0.
    static const QStringList commands {QStringLiteral("create-account"),
                                       QStringLiteral("create-google-identity"),
                                       QStringLiteral("seed-business"),
                                       QStringLiteral("grant-staff"),
                                       QStringLiteral("revoke-staff"),
                                       QStringLiteral("block"),
                                       QStringLiteral("deactivate"),
                                       QStringLiteral("accept-deletion"),
                                       QStringLiteral("set-admin-contact"),
                                       QStringLiteral("publish-notice"),
                                       QStringLiteral("withdraw-notice"),
                                       QStringLiteral("publish-message"),
                                       QStringLiteral("withdraw-message"),
                                       QStringLiteral("mails"),
                                       QStringLiteral("mail"),
                                       QStringLiteral("open"),
                                       QStringLiteral("texts"),
                                       QStringLiteral("claim-link")};
    if (!commands.contains(command)) {
        err << "Unknown command: " << command << Qt::endl;
        return 2;
    }
    // Building the tool is inside the try as well, since its constructor can throw.
    try {
        AdminTool::Settings settings;
        // An empty --data counts as given and does not fall back to the program's own folder; it
        // is refused further down.
        settings.dataFolder = parser.isSet(data) ? parser.value(data) : appDataFolder();
        settings.clock = clock;
        // A mistyped --data would otherwise start a second installation nobody serves.
        if (command != QStringLiteral("create-account") && !QFileInfo(settings.dataFolder).isDir())
            throw ArgumentError(QStringLiteral("There is no data folder at %1.")
                                    .arg(QDir::toNativeSeparators(settings.dataFolder)));
        // Lives for this one command. Nothing is open yet, so the password prompts below come
        // before any database is touched.
        AdminTool tool(settings);
        if (command == QStringLiteral("create-account")) {
            // Owners sign in with their email and password: a mobile number alone would make
            // an account nobody can sign in to.
            if (parser.value(email).trimmed().isEmpty())
                throw ArgumentError(QStringLiteral(
                    "create-account needs --email: owners sign in with email and password."));
            const QString password = readPassword(passwordInput, err, QStringLiteral("Password: "));
            // Tells a missing --phone from an empty one: without the option the account gets no
            // number, while an empty value is passed on and refused as a bad number.
            const std::optional<QString> verified
                = parser.isSet(phone) ? std::optional(parser.value(phone)) : std::nullopt;
            const Account account = tool.createAccount(parser.value(email), password, verified);
            // Only the uid is printed, on a line of its own, so a script can take it as it is.
            out << account.uid << Qt::endl;
        } else if (command == QStringLiteral("create-google-identity")) {
            if (parser.value(email).trimmed().isEmpty())
                throw ArgumentError(QStringLiteral("create-google-identity needs --email."));
            const QString password = readPassword(passwordInput, err, QStringLiteral("Password: "));
            const QString made = tool.createGoogleIdentity(parser.value(email), password);
            out << "The Google identity " << made << " was made." << Qt::endl;
        } else if (command == QStringLiteral("seed-business")) {
            // The values are matched to the fields by position. They are all strings, so a swapped
            // pair would compile and store, say, the district as the state; keep the order in step
            // with BusinessSeed. Options not given arrive as empty text, and seedBusiness decides
            // which of them it needs.
            AdminTool::BusinessSeed seed {
                parser.value(email),        parser.value(category), parser.value(name),
                parser.value(businessName), parser.value(fee),      parser.value(address),
                parser.value(state),        parser.value(district), parser.value(tehsil)};
            out << tool.seedBusiness(seed) << Qt::endl;
        } else if (command == QStringLiteral("grant-staff")) {
            // A switch that is not given means false, so a grant without --queue and --payments
            // enables the staff member with neither permission.
            tool.grantStaff(parser.value(email), parser.value(phone), parser.isSet(queue),
                            parser.isSet(payments));
        } else if (command == QStringLiteral("revoke-staff")) {
            tool.revokeStaff(parser.value(email), parser.value(phone));
        } else if (command == QStringLiteral("block")) {
            // Without --undo the flag becomes true, with it false; the branch for deactivating
            // works the same way.
            tool.setBlocked(parser.value(email), !parser.isSet(undo));
        } else if (command == QStringLiteral("deactivate")) {
            tool.setDeactivated(parser.value(email), !parser.isSet(undo));
        } else if (command == QStringLiteral("accept-deletion")) {
            tool.acceptDeletion(parser.value(email));
        } else if (command == QStringLiteral("set-admin-contact")) {
            tool.setAdminContact(parser.value(phone));
        } else if (command == QStringLiteral("publish-notice")) {
            // Filled by position like the seed above: title, description, picture, action link,
            // video link. All are strings, so the compiler would not notice a wrong order.
            tool.publishNoticeCard({parser.value(title), parser.value(description),
                                    parser.value(imageUrl), parser.value(actionLink),
                                    parser.value(youtubeLink)});
        } else if (command == QStringLiteral("withdraw-notice")) {
            tool.withdrawNoticeCard();
        } else if (command == QStringLiteral("publish-message")) {
            tool.publishNoticeMessage(parser.value(message));
        } else if (command == QStringLiteral("withdraw-message")) {
            tool.withdrawNoticeMessage();
        } else if (command == QStringLiteral("mails")) {
            // One line per mail with tabs between the fields; the number in front is what `mail`
            // and `open` expect as --id.
            for (const OutboxMail &mail : tool.mails())
                out << mail.id << '\t' << mail.to << '\t' << mail.subject << Qt::endl;
        } else if (command == QStringLiteral("mail")) {
            const OutboxMail mail = tool.mail(mailNumber(parser.value(id)));
            out << "To: " << mail.to << "\nSubject: " << mail.subject << "\n\n"
                << mail.body << "\n\n"
                << mail.link << Qt::endl;
        } else if (command == QStringLiteral("texts")) {
            for (const OutboxText &text : tool.texts())
                out << text.id << '\t' << text.to << '\t' << text.body << Qt::endl;
        } else if (command == QStringLiteral("claim-link")) {
            // The only place the code is shown. If it is lost, running the command again makes a
            // new one.
            out << tool.mintClaimLink(parser.value(queueId), parser.value(tokenNumber)) << Qt::endl;
        } else if (command == QStringLiteral("open")) {
            // Three things can be refused before the link is followed: text that is no number, a
            // number no mail has, and a mail without a usable link.
            const AdminTool::MailLink link
                = AdminTool::linkOf(tool.mail(mailNumber(parser.value(id))));
            if (link.mode == AdminTool::MailLink::Mode::VerifyEmail) {
                // Followed before anything is written, so that a refusal prints no half line.
                const QString verified = tool.verifyEmail(link);
                out << "The email address " << verified << " is verified." << Qt::endl;
            } else if (link.mode == AdminTool::MailLink::Mode::ChangeEmail) {
                // Followed before printing, as above, so the new address appears only once the
                // change has been made.
                const QString changed = tool.changeEmail(link);
                out << "The login email is now " << changed << "." << Qt::endl;
            } else {
                // Checked first, so that a dead link fails before a password is typed.
                const QString account = tool.checkPasswordReset(link);
                // Read only after the link has been checked. The link can still run out while the
                // user types, in which case the next call throws and no success line is printed.
                const QString password
                    = readPassword(passwordInput, err, QStringLiteral("New password: "));
                tool.resetPassword(link, password);
                out << "The password for " << account << " was changed." << Qt::endl;
            }
        }
        return 0;
    } catch (const UserFacingError &error) {
        // These messages are written for the user and are printed without any addition. Handlers
        // are tried in order, so this one has to stand before the general one.
        err << error.message() << Qt::endl;
        return 1;
    } catch (const std::exception &error) {
        // Takes what is left, such as a failure from a library, whose text comes as bytes and is
        // read as UTF-8. It returns the same code as a refusal, so a script sees 1 for both.
        err << QString::fromUtf8(error.what()) << Qt::endl;
        return 1;
    }
}

} // namespace parvelo

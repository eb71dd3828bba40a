/*
 * Turns keychain reads, writes and deletes into qtkeychain jobs and their results into replies.
 * The three methods each build their own kind of job for the service and hand it to one shared
 * starter, which sets the options, connects the answer and starts it. The caller's callback runs
 * later, from the job's finished signal.
 */
#include "platform/secure_storage/qt_keychain_backend.h"

#include <QObject>

#include <qt6keychain/keychain.h>

namespace parvelo {

namespace {

void startJob(QKeychain::Job *job, const QString &key, KeychainBackend::Done done)
{
    job->setKey(key);
    // qtkeychain's own fallback keeps secrets in a clear-text settings file.
    job->setInsecureFallback(false);
    // The job deletes itself once it has finished, so the methods below create it with a plain new
    // and keep no pointer.
    job->setAutoDelete(true);
    QObject::connect(
        job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
            KeychainBackend::Reply reply;
            switch (finished->error()) {
            case QKeychain::NoError:
                reply.status = KeychainBackend::Status::Ok;
                // Only a read job carries text; for a write or delete the cast gives null and the
                // value stays empty.
                if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    reply.value = read->textData();
                break;
            // Kept apart from Failed, so that an absent entry is not mistaken for a keychain that
            // refused.
            case QKeychain::EntryNotFound:
                reply.status = KeychainBackend::Status::NotFound;
                break;
            default:
                reply.status = KeychainBackend::Status::Failed;
                reply.error = finished->errorString();
                break;
            }
            done(std::move(reply));
        });
    // qtkeychain queues the job and answers from the event loop, never inside start().
    job->start();
}

} // namespace

QtKeychainBackend::QtKeychainBackend(QString service)
    : _service(std::move(service))
{ }

void QtKeychainBackend::read(const QString &key, Done done)
{
    startJob(new QKeychain::ReadPasswordJob(_service), key, std::move(done));
}

void QtKeychainBackend::write(const QString &key, const QString &value, Done done)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setTextData(value);
    startJob(job, key, std::move(done));
}

void QtKeychainBackend::remove(const QString &key, Done done)
{
    startJob(new QKeychain::DeletePasswordJob(_service), key, std::move(done));
}

} // namespace parvelo

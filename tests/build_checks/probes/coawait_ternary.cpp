// A class-type ?: result beside a co_await: g++ 12 destroys it twice.
QCoro::Task<QString> title(Profile *profile, bool useStored)
{
    const QString name = useStored ? co_await profile->storedName() : QString();
    co_return name;
}

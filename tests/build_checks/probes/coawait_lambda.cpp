// A closure that copies its captures, awaited in the same expression: g++ 12 destroys them
// twice.
QCoro::Task<int> countNames(QStringList names)
{
    co_return co_await [names]() -> QCoro::Task<int> { co_return names.size(); }();
}

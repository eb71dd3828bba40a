// A member handed to co_return: QCoro 0.8 moves from it, so the next call finds it empty.
QCoro::Task<QString> Profile::cachedName()
{
    if (!_loaded)
        co_await load();
    co_return _name;
}

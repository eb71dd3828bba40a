// An awaited condition in a coroutine without a local: g++ 12 frees its frame early.
QCoro::Task<> saveWhenReady(Store *store)
{
    if (co_await store->ready())
        store->save();
}

// A named task keeps a reference to a temporary that dies at the end of its statement.
QCoro::Task<int> lengthLater(const QString &text, TimerFactory &timers)
{
    co_await sleepFor(timers, std::chrono::milliseconds(5));
    co_return text.size();
}

QCoro::Task<int> greetingLength(TimerFactory &timers)
{
    auto length = lengthLater(QStringLiteral("Namaste"), timers);
    co_return co_await length;
}

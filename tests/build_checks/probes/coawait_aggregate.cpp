// An aggregate temporary beside a co_await: g++ 12 destroys its members twice.
QCoro::Task<> send(Client *client, QString url, QByteArray body)
{
    co_await client->post(Request {url, body});
}

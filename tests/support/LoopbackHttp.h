#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <map>
#include <memory>

namespace cindervale::test
{

// An HTTP server on 127.0.0.1 that answers every request with one scripted response, or with
// silence (for time-outs); a path given a response of its own gets that one instead. It runs on
// the test's event loop.
class LoopbackHttp
{
public:
    LoopbackHttp()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    const bool started = request->contains("\r\n\r\n");
                    *request += socket->readAll();
                    if (started || !request->contains("\r\n\r\n"))
                        return;
                    ++m_received;
                    m_lastRequest = *request;
                    if (m_silent)
                        return;
                    ++m_requests;
                    const auto routed = m_routes.find(request->split(' ').value(1));
                    socket->write(routed != m_routes.end() ? routed->second : m_response);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QUrl url(const QString &path = QStringLiteral("/version.json")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    void answer(int status, const QByteArray &body)
    {
        m_silent = false;
        m_response = response(status, body);
    }
    // Requests for `path` get this response, whatever answer() says.
    void route(const QByteArray &path, int status, const QByteArray &body,
               const QByteArray &headers = {})
    {
        m_routes[path] = response(status, body, headers);
    }
    void silence() { m_silent = true; }

    // Requests answered, and requests received whether answered or not.
    int requests() const { return m_requests; }
    int received() const { return m_received; }
    const QByteArray &lastRequest() const { return m_lastRequest; }

private:
    static QByteArray response(int status, const QByteArray &body, const QByteArray &headers = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " +
               "application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
               headers + "Connection: close\r\n\r\n" + body;
    }

    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_lastRequest;
    std::map<QByteArray, QByteArray> m_routes;
    bool m_silent = false;
    int m_requests = 0;
    int m_received = 0;
};

} // namespace cindervale::test

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace cindervale::test
{

// An HTTP server on 127.0.0.1 that answers every request with one scripted response, or with
// silence (for time-outs). It runs on the test's event loop.
class LoopbackHttp
{
public:
    LoopbackHttp()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n") || m_silent)
                        return;
                    ++m_requests;
                    socket->write(m_response);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(m_server.serverPort()));
    }

    void answer(int status, const QByteArray &body)
    {
        m_silent = false;
        m_response = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " +
                     "application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body;
    }
    void silence() { m_silent = true; }

    int requests() const { return m_requests; }
    const QByteArray &lastRequest() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_request;
    bool m_silent = false;
    int m_requests = 0;
};

} // namespace cindervale::test

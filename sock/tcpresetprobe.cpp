#include "sock/tcpresetprobe.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

TcpResetProbe::~TcpResetProbe()
{
    release();
}

void TcpResetProbe::attach(qintptr descriptor)
{
    release();
    if (descriptor >= 0)
        m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

bool TcpResetProbe::wasReset() const
{
    if (m_descriptor < 0)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    // A reset moves the connection straight to CLOSE; an ordinary close by the peer leaves it
    // in CLOSE_WAIT until this side closes too.
    return info.tcpi_state == TCP_CLOSE;
}

void TcpResetProbe::release()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

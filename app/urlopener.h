#pragma once

#include <QUrl>

// Opens a web page in the user's browser without waiting for it. Tests record the addresses.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

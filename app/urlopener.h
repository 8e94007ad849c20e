#pragma once

#include <QUrl>

// Opens an address (a web page in the browser, a folder in the file manager) without waiting
// for it. Tests record the addresses.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

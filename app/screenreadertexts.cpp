#include "app/screenreadertexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

#include <array>

namespace {

struct ControlTexts
{
    const char *control;
    const char *name;        // null: keep the caption or value the control shows
    const char *description; // null: none
};

const auto kTexts = std::to_array<ControlTexts>({
    {"btnConnect", nullptr, "Connects to the address under IP Address on the Servers tab"},
    {"btnDisConnect", nullptr, "Ends the current connection"},
    {"btnDown", nullptr, "Downloads the file selected in the search results"},
    {"btnFtpscan", nullptr, "Opens the FTP Scan web service"},
    {"imgLogo", "MORNET", "Opens the maker's web site"},
    {"PageControl1", "Pages", nullptr},
    {"edtSearch", "Search text", "A part of a file name or address; * lists every file"},
    {"lstSearch", "Search results",
     "Double-click a file, or select it and press Down, to download it"},
    {"edtServerIp", nullptr, "The address of a server to connect to"},
    {"lstServer", "Servers you know",
     "Double-click an address, or select it and press Connect, to connect to it"},
    {"lstOnline", nullptr, "Peers connected to this program; chat with the selected one"},
    {"lstAllPeer", nullptr, "All peers ever heard of"},
    {"memoChat", "Chat", "Chat lines sent and received"},
    {"rdbtnSendServer", nullptr, "Chat lines go to the server you are connected to"},
    {"rdbtnSendPeer", nullptr, "Chat lines go to the peer selected on the Peers tab"},
    {"cbxPeer", "Chat partner", "The connected peer that Send Select Peer sends to"},
    {"edtSend", "Chat line", "Type a line and press Enter to send it"},
    {"lstDown", nullptr, "Downloads waiting to start, in order"},
    {"lb_filename", nullptr, "Current Download File Name"},
    {"lb_size", nullptr, "Total Size"},
    {"lb_receive", nullptr, "Receive Size"},
    {"lb_fast", nullptr, "Speed"},
    {"memoLog", "Download log", "Downloads that finished or failed"},
    {"edtPeerID", nullptr, "The ID shown as your chat name"},
    {"btnShrDir", nullptr, "Copies the folder open in the folder list"},
    {"btnPickShare", nullptr, "Opens a folder picker; the folder chosen is shared with others"},
    {"btnDownDir", nullptr, "Copies the folder open in the folder list"},
    {"btnTmpDir", nullptr, "Copies the folder open in the folder list"},
    {"chkDiscovery", nullptr,
     "Announces this program on the local network and fetches the files of the copies found there"},
    {"DirectoryListBox1", "Folders",
     "Double-click a folder or press Enter to open it; a Select button copies the open folder"},
    {"StatusBar1", nullptr, "Connection state"},
});

struct LabelBuddy
{
    const char *label;
    const char *buddy;
};

// Labels made beside their fields elsewhere already name them; these are the rest.
const auto kBuddies = std::to_array<LabelBuddy>({
    {"lblResultCnt", "lstSearch"},
    {"Label9", "lb_filename"},
    {"Label10", "lb_size"},
    {"Label11", "lb_receive"},
    {"Label12", "lb_fast"},
});

// A top-level plain widget is a client area to Qt, which screen readers meet as a "filler": the
// main window is announced as the window it is, by its title.
QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (className == QLatin1StringView("TfrmMain") && widget && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

template <typename T>
T *find(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

} // namespace

void describeForScreenReaders(QWidget *window)
{
    static const bool factoryInstalled = (QAccessible::installFactory(mainWindowAccessible), true);
    Q_UNUSED(factoryInstalled);
    for (const ControlTexts &t : kTexts) {
        QWidget *control = find<QWidget>(window, t.control);
        if (!control)
            continue;
        if (t.name)
            control->setAccessibleName(QString::fromUtf8(t.name));
        if (t.description)
            control->setAccessibleDescription(QString::fromUtf8(t.description));
    }
    for (const LabelBuddy &b : kBuddies) {
        QLabel *label = find<QLabel>(window, b.label);
        QWidget *buddy = find<QWidget>(window, b.buddy);
        if (label && buddy)
            label->setBuddy(buddy);
    }
}

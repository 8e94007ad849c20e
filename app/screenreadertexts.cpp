#include "app/screenreadertexts.h"

#include "app/elidedlabel.h"
#include "app/rolecombobox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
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

// Panels that hold more than one control have no single caption to take: named here by what
// they hold. The others take the caption or the name of what they hold (panelName).
const auto kPanels = std::to_array<ControlTexts>({
    {"CoolBar1", "Commands", nullptr},
    {"Panel1", "Search", nullptr},
    {"Panel4", "Peers", nullptr},
    {"Panel8", "IP Address", nullptr},
    {"Panel7", "Send", nullptr},
    {"Panel11", "Current Download", nullptr},
});

// A caption as a name: without the colon that ends it on the form.
QString captionName(const QString &caption)
{
    QString name = caption.trimmed();
    while (name.endsWith(u':'))
        name = name.chopped(1).trimmed();
    return name;
}

// A label that shows a value: named by its caption where it has one, its whole value read as
// value and, lacking a description of its own, as description too, as a reader says a name and
// a description aloud. Without a caption it is named by its value, as any label.
class ValueLabelAccessible : public QAccessibleWidget
{
public:
    explicit ValueLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        const QLabel *l = label();
        switch (t) {
        case QAccessible::Name:
            return l->accessibleName().isEmpty() ? l->text() : l->accessibleName();
        case QAccessible::Value:
            return l->text();
        case QAccessible::Description:
            if (l->accessibleDescription().isEmpty() && !l->accessibleName().isEmpty())
                return l->text();
            return l->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto found = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            if (QAccessibleInterface *buddy =
                    QAccessible::queryAccessibleInterface(label()->buddy()))
                found.append({buddy, QAccessible::Labelled});
        }
        return found;
    }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
};

// A combo box named by its role, its current item read as its value; its popup list is its one
// child, as with Qt's own.
class RoleComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit RoleComboBoxAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

// A top-level plain widget is a client area to Qt, which screen readers meet as a "filler": the
// main window is announced as the window it is, by its title. The window's own kinds of control
// get the interfaces above; every other class is left to Qt.
QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1StringView("TfrmMain") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1StringView("ElidedLabel"))
        return new ValueLabelAccessible(static_cast<QLabel *>(widget));
    if (className == QLatin1StringView("RoleComboBox"))
        return new RoleComboBoxAccessible(static_cast<QComboBox *>(widget));
    return nullptr;
}

template <typename T>
T *find(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// The caption a panel shows, or the name of the one control it holds; empty when it holds more.
QString panelName(const QFrame *panel)
{
    QString held;
    int controls = 0;
    for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(panel))
            continue;
        ++controls;
        if (qobject_cast<QAbstractItemView *>(w) || qobject_cast<QPlainTextEdit *>(w)) {
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w))
                held = iface->text(QAccessible::Name);
        } else if (auto *l = qobject_cast<QLabel *>(w); l && !qobject_cast<ElidedLabel *>(w)) {
            held = captionName(l->text());
        }
    }
    return controls == 1 ? held : QString();
}

// Each tab's page by its tab's caption, each panel by its caption or what it holds.
void namePanels(QWidget *window)
{
    if (auto *pages = find<QTabWidget>(window, "PageControl1")) {
        for (int i = 0; i < pages->count(); ++i)
            pages->widget(i)->setAccessibleName(pages->tabText(i));
    }
    for (const ControlTexts &t : kPanels) {
        if (QWidget *panel = find<QWidget>(window, t.control))
            panel->setAccessibleName(QString::fromUtf8(t.name));
    }
    for (QFrame *panel : window->findChildren<QFrame *>()) {
        // Only the plain frames the window is laid out with; labels and lists are frames too.
        if (panel->metaObject() != &QFrame::staticMetaObject || !panel->accessibleName().isEmpty())
            continue;
        panel->setAccessibleName(panelName(panel));
    }
}

} // namespace

void describeForScreenReaders(QWidget *window)
{
    static const bool factoryInstalled = (QAccessible::installFactory(windowAccessible), true);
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
        if (!label || !buddy)
            continue;
        label->setBuddy(buddy);
        // A figure is named by its caption; its value is read as its value.
        if (qobject_cast<ElidedLabel *>(buddy) && buddy->accessibleName().isEmpty())
            buddy->setAccessibleName(captionName(label->text()));
    }
    namePanels(window);
}

#pragma once

#include "core/rowlistmodel.h"
#include "share/fileentry.h"
#include "transfer/fileprotocol.h"

#include <QByteArray>
#include <QObject>
#include <optional>

class Downloader;
class MessageDisplay;

// The Down command and the queue of reserved downloads (lstDown).
//
// Owns the model of lstDown: whole file entries in the order they were reserved, no two equal
// when letter case is ignored. Starts downloads through the Downloader it is given; while that
// is connecting or connected, Down reserves the entry instead and the running request keeps its
// name. The session connects Downloader::nextDownRequested to its StartNextDown, which calls
// StartNextDown here. Runs on the GUI thread; emits nothing of its own (the model signals its
// changes).
class DownloadQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr char kCannotDownloadText[] = "다운로드 받을수 없습니다.";

    DownloadQueue(Downloader *downloader, MessageDisplay *display, QObject *parent = nullptr);

    // lstDown.
    RowListModel *reserved() { return &m_reserved; }
    // The file port of the peers; tests put their own server's port here.
    void setPort(quint16 port) { m_port = port; }

    // btnDownClick and lstSearchDblClick: the Down command for the selected lstSearch row.
    void downCommand(const std::optional<QByteArray> &selectedEntry);
    // Appends entry to lstDown unless an equal row (letter case ignored) is there.
    void ReserveDown(const QByteArray &entry);
    // Takes the first reserved entry and starts it, unless a download is already under way.
    void StartNextDown();
    // mnuCancleDownClick: deletes the lstDown row at index; an index of -1 does nothing.
    void cancelReservation(int index);

private:
    void startEntry(const FileEntryParts &parts);

    Downloader *m_downloader;
    MessageDisplay *m_display;
    RowListModel m_reserved;
    quint16 m_port = FileProtocol::kPort;
};

#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>

// What this copy is serving right now: one row per connection that has a file open, with the
// peer's address, the file, how far the peer has got and the rate. The file server sets the
// rows a few times a second; a refresh with the same connections in the same order only
// changes the rows' values, so a view keeps its selection. Plain model code; GUI thread.
class UploadRows : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { PeerColumn, FileColumn, ProgressColumn, SpeedColumn, ColumnCount };

    struct Upload
    {
        const void *connection = nullptr; // tells one row from another, never dereferenced
        QByteArray peer;                  // dotted address
        QString file;                     // as shown
        qint64 size = 0;
        qint64 position = 0; // bytes sent up to
        qint64 speed = 0;    // KiB per second

        bool operator==(const Upload &) const = default;
    };

    explicit UploadRows(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const QList<Upload> &uploads() const { return m_uploads; }
    void setUploads(const QList<Upload> &uploads);

    // "42% of 2048 KByte".
    static QString progressText(qint64 position, qint64 size);

private:
    QList<Upload> m_uploads;
};

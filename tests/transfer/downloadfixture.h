#pragma once

#include "app/downloadlabels.h"
#include "common/recorders.h"
#include "transfer/fakefilepeer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What every downloader test starts from: a download folder in a temporary root, a recorder
// for the boxes, and a fake file server.
// The label texts that the arguments of one figuresChanged signal read as.
inline QVariantList labelTexts(const QList<QVariant> &arguments)
{
    const DownloadLabels labels = DownloadLabels::of(arguments.at(0).value<DownloadFigures>());
    return {labels.filename, labels.size, labels.receive, labels.fast};
}

class DownloadFixture
{
protected:
    void setUpFixture()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_downDir = m_root->filePath("down");
        QVERIFY(QDir().mkpath(m_downDir));
        m_display = RecordingDisplay();
        m_peer = std::make_unique<FakeFilePeer>();
    }

    void tearDownFixture()
    {
        m_peer.reset();
        m_root.reset();
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_downDir;
    RecordingDisplay m_display;
    std::unique_ptr<FakeFilePeer> m_peer;
};

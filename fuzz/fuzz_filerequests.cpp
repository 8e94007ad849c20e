// The file server's side: request framing fed in pieces, and the answers against a real folder.
// Whatever a client sends, an answer only ever carries bytes of a file in the two served
// folders, never a byte of the file that lies beside them or of a download's partial file.
#include "fuzz/fuzzinput.h"
#include "transfer/fileanswer.h"
#include "transfer/fileprotocol.h"
#include "transfer/filerequestframer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

const QByteArray kOutsideMarker = "OUTSIDE-THE-SERVED-FOLDERS";

std::unique_ptr<QTemporaryDir> g_root;
ServeFolders g_folders;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fuzzCheckFailed("cannot make the served folders");
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

void checkAnswer(const FileAnswer::Result &result)
{
    FUZZ_CHECK(result.failed() == result.reply.isEmpty());
    FUZZ_CHECK(!result.reply.contains(kOutsideMarker));
    FUZZ_CHECK(result.reply.size() <= FileProtocol::kChunkLimit + 64);
}

// The folders lie in a temporary place that no input can know: inputs name them SHARE and DOWN,
// so that the fuzzer reaches the answers to paths this server really announces.
QByteArray withFolders(QByteArray path)
{
    path.replace("SHARE", QFile::encodeName(g_folders.shareDir));
    return path.replace("DOWN", QFile::encodeName(g_folders.downDir));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = std::make_unique<QTemporaryDir>();
    const QString root = g_root->path();
    QDir(root).mkpath(QStringLiteral("share/sub"));
    QDir(root).mkpath(QStringLiteral("down"));
    writeFile(root + QStringLiteral("/secret.txt"), kOutsideMarker);
    writeFile(root + QStringLiteral("/share/a.txt"), pattern(FileProtocol::kChunkLimit * 2 + 7));
    writeFile(root + QStringLiteral("/share/empty.bin"), QByteArray());
    // A file in a subfolder is served by its name joined with "\\"; links that lead out of
    // the share, from a subfolder or as one, lead to bytes that are never served.
    writeFile(root + QStringLiteral("/share/sub/inner.txt"), pattern(10));
    QFile::link(root + QStringLiteral("/secret.txt"), root + QStringLiteral("/share/sub/out.txt"));
    QFile::link(root, root + QStringLiteral("/share/sub/up"));
    writeFile(root + QStringLiteral("/down/b.bin"), "b");
    // A download's partial file: its bytes are not whole and are never served.
    writeFile(root + QStringLiteral("/down/.c.bin.mornet-part"), kOutsideMarker);
    g_folders = ServeFolders{root + QStringLiteral("/share"), root + QStringLiteral("/down")};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPieces pieces(data, size);
    FileRequestFramer framer;
    while (!pieces.atEnd()) {
        framer.append(pieces.next());
        const bool burstEnded = pieces.atEnd();
        while (const std::optional<FileRequestFramer::Message> message = framer.take(burstEnded)) {
            if (message->kind == FileRequestFramer::Message::Kind::RequestFile)
                checkAnswer(FileAnswer::answerRequest(message->name, g_folders));
            else
                checkAnswer(FileAnswer::answerChunk(withFolders(message->path.toByteArray()),
                                                    message->offsetText, g_folders));
        }
        if (framer.isOverCap())
            break;
    }
    return 0;
}

// The control receiver: reads joined into a pending text by its rule, fed in pieces, and each
// text handed on run through the block parse. No byte is taken twice, every byte is handed on or
// left out with a message over the cap, what is held stays within the cap plus one read, and
// the parse stays linear in the text.
#include "fuzz/fuzzinput.h"
#include "net/blockparser.h"
#include "net/pendingtext.h"

namespace {

// A small cap, so that short inputs reach the rule that takes a text before its last message.
constexpr qsizetype kFuzzCapBytes = 64;
// The parse examines each byte a bounded number of times; this is far above what it does.
constexpr qsizetype kWorkPerByte = 16;

void parse(const QByteArray &text, QByteArray *handedOn)
{
    FUZZ_CHECK(!text.isEmpty());
    handedOn->append(text);
    const ParsedBlock block = parseBlock(text);
    FUZZ_CHECK(block.work <= kWorkPerByte * (text.size() + 1));
    for (const QByteArray &row : block.servers + block.onPeers + block.files)
        FUZZ_CHECK(!row.contains('#'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPieces pieces(data, size);
    PendingText pending(kFuzzCapBytes);
    QByteArray received;
    QByteArray handedOn;
    while (!pieces.atEnd()) {
        const QByteArray piece = pieces.next();
        received.append(piece);
        const PendingText::Cut cut = pending.append(piece);
        if (cut != PendingText::Cut::None) {
            const qint64 droppedBefore = pending.droppedBytes();
            const QByteArray text = pending.take(cut);
            // One message longer than the cap is left out whole: nothing is handed on for it.
            if (text.isEmpty())
                FUZZ_CHECK(pending.droppedBytes() > droppedBefore);
            else
                parse(text, &handedOn);
        }
        FUZZ_CHECK(pending.size() <= pending.cap() + piece.size());
    }
    // The peer went quiet or closed: whatever is pending is parsed as it is.
    if (!pending.isEmpty())
        parse(pending.takeAll(), &handedOn);
    FUZZ_CHECK(handedOn.size() + pending.droppedBytes() == received.size());
    if (pending.droppedBytes() == 0)
        FUZZ_CHECK(handedOn == received);
    return 0;
}

// The downloader's framing of what a file server sends, fed in pieces: never more chunk bytes
// than the headers announced, never a chunk over the limit, nothing kept without bound.
#include "fuzz/fuzzinput.h"
#include "transfer/fileprotocol.h"
#include "transfer/filereplyparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPieces pieces(data, size);
    FileReplyParser parser;
    qint64 announcedChunkBytes = 0;
    qint64 chunkBytes = 0;
    bool unusable = false;
    while (!pieces.atEnd() && !unusable) {
        parser.append(pieces.next());
        for (;;) {
            const FileReplyParser::Event event = parser.next();
            using Kind = FileReplyParser::Event::Kind;
            if (event.kind == Kind::NeedMore)
                break;
            if (event.kind == Kind::BadNumber || event.kind == Kind::Malformed) {
                unusable = true;
                break;
            }
            if (event.kind == Kind::ChunkHeader) {
                FUZZ_CHECK(event.number >= 0 && event.number <= FileProtocol::kChunkLimit);
                announcedChunkBytes += event.number;
            }
            if (event.kind == Kind::ChunkBytes) {
                FUZZ_CHECK(!event.bytes.isEmpty());
                chunkBytes += event.bytes.size();
                FUZZ_CHECK(chunkBytes <= announcedChunkBytes);
            }
            // An announced size is passed on as the number converts, a negative one too: the
            // downloader refuses it, as it refuses a path that is no bare name.
        }
        FUZZ_CHECK(parser.buffered() <= FileReplyParser::kHeaderCap + 256);
    }
    return 0;
}

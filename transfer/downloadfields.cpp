/*
 * Empties the per-transfer fields, destroying the owned PartialFile with them.
 */
#include "transfer/downloadfields.h"

void DownloadFields::clearTransfer()
{
    ChunkSize = 0;
    FileSize = 0;
    RecvSize = 0;
    RemotePath.clear();
    LocalPath.clear();
    DownStream.reset();
}

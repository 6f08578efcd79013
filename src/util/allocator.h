#pragma once
// Allocator settings for a process whose many threads handle large, short-lived blocks: request
// bodies, parsed documents and replies of a megabyte or two on the servers' blocking pool, which
// grows to a hundred threads and more under load.
//
// Left alone, the C library gives each such thread an arena of its own (up to eight per core) and,
// once a large block has been freed, serves later large blocks from those arenas too; what they
// once held stays with the process after the load has gone. Here the arenas are few and a block
// of 128 KiB or more is always mapped on its own and given back when freed.
namespace korvanta {

// Call before the process starts a thread. Does nothing where the C library has no such settings.
void tune_allocator();

// Gives the pages of freed memory the arenas keep back to the system. It walks every arena: worth
// it after a block of work that allocated megabytes in small pieces, not after every request. A
// call while another is walking returns at once.
void give_back_free_memory();

}  // namespace korvanta

// The test bed's own page sets for Unicorn 2.0.1's store path.
//
// Unicorn 2.0.1 keeps no record of which pages of memory are dirty, so
// every store the emulated program makes takes the path that looks for
// translated code to drop at the stored address. That path first builds
// the set of pages involved, to lock them: a tree, allocated and freed at
// each store, which costs more than the rest of the store. The emulator
// runs on one thread, where the set has nothing to lock and nothing else
// reads it. unicorn_page_sets.cpp defines the library's two set functions
// (page_collection_lock_x86_64, page_collection_unlock_x86_64); the dynamic
// linker binds the library's calls to these, which hand out one empty set
// and free nothing. Code that a store overwrites is still dropped as
// before. A store costs about half as much.
//
// With any other version of the library they only pass each call on to
// the library's own functions, whose sets may hold what that version needs.
#pragma once

namespace testbed {

// Whether the library's calls reach the empty set: the running library is
// Unicorn 2.0.1 and its two set functions are bound to the test bed's.
bool unicorn_page_sets_replaced();

}  // namespace testbed

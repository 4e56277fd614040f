#include "testbed/unicorn_page_sets.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdint>

namespace {

// uc_version() of the library whose page sets carry nothing on one thread.
constexpr unsigned UNICORN_2_0_1 = 0x020001FF;

// The library's struct page_collection: the tree of locked pages and the
// highest page locked so far. Only its own lock and unlock look inside.
struct PageSet {
    void* tree;
    void* highest;
};

PageSet the_empty_set = {nullptr, nullptr};

using LockFunction = PageSet* (*)(void* uc, uint64_t start, uint64_t end);
using UnlockFunction = void (*)(PageSet* set);

struct LibrarySets {
    bool empty_set = false;  // hand out the_empty_set
    LockFunction lock = nullptr;
    UnlockFunction unlock = nullptr;
};

// Decided when the program starts, before the first set is handed out, so
// that a set always goes back to the kind of function that gave it. A
// plain object rather than a function's static: the library asks for a set
// at every store.
LibrarySets decide_library_sets() {
    LibrarySets s;
    unsigned major = 0, minor = 0;
    s.empty_set = uc_version(&major, &minor) == UNICORN_2_0_1;
    if (!s.empty_set) {
        s.lock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "page_collection_lock_x86_64"));
        s.unlock = reinterpret_cast<UnlockFunction>(dlsym(RTLD_NEXT, "page_collection_unlock_x86_64"));
    }
    return s;
}

const LibrarySets library_sets = decide_library_sets();

}  // namespace

// The library calls these by their C names, through its procedure linkage
// table; a definition in the program comes first.
extern "C" PageSet* page_collection_lock_x86_64(void* uc, uint64_t start, uint64_t end) {
    if (library_sets.empty_set) return &the_empty_set;
    return library_sets.lock(uc, start, end);
}

extern "C" void page_collection_unlock_x86_64(PageSet* set) {
    if (!library_sets.empty_set) library_sets.unlock(set);
}

namespace testbed {

bool unicorn_page_sets_replaced() {
    void* bound = dlsym(RTLD_DEFAULT, "page_collection_lock_x86_64");
    return library_sets.empty_set && bound == reinterpret_cast<void*>(&page_collection_lock_x86_64);
}

}  // namespace testbed

/* Can this Windows (wine) take page faults as Windows programs expect? A
 * guarded page is touched (reported once, then the access goes through)
 * and IsBadReadPtr reads address 0 (an access violation the system catches).
 * wine on an emulated 32-bit CPU (qemu-i386) gets every fault as "trap -1",
 * reports an illegal instruction instead and the process dies here: the GL
 * drivers under wine depend on such faults, so GL cannot run there either.
 * Exit status 0 when both behave. */
#include <windows.h>

#include <stdio.h>

static LONG CALLBACK note_fault(EXCEPTION_POINTERS *e)
{
    if (e->ExceptionRecord->ExceptionCode == STATUS_GUARD_PAGE_VIOLATION)
        return EXCEPTION_CONTINUE_EXECUTION;
    printf("fault_probe: exception 0x%08lx\n", (unsigned long)e->ExceptionRecord->ExceptionCode);
    fflush(stdout);
    return EXCEPTION_CONTINUE_SEARCH;
}

int main(void)
{
    AddVectoredExceptionHandler(1, note_fault);
    volatile char *page = (volatile char *)VirtualAlloc(NULL, 4096, MEM_COMMIT | MEM_RESERVE,
                                                        PAGE_READWRITE | PAGE_GUARD);
    if (!page)
        return 1;
    page[0] = 1;
    int bad = IsBadReadPtr(NULL, 4);
    if (page[0] != 1 || !bad) {
        printf("fault_probe: guard page %d, IsBadReadPtr(0) %d\n", page[0], bad);
        return 1;
    }
    return 0;
}

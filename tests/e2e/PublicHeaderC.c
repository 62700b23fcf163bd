/* The public header compiles as plain C, and its declarations are the
 * applications' view of the exports: a redeclaration with different types
 * would not compile. */
#include "zelkalac.h"

uint32_t ZELK_ALAC_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length,
                                    uint32_t flags);
uint32_t ZELK_ALAC_StreamCreateURL(const void* url, uint32_t offset, uint32_t flags, uint32_t value4,
                                   uint32_t value5);
uint32_t ZELK_ALAC_StreamCreateFileUser(uint32_t system, uint32_t flags, const void* procs, uint32_t user);

unsigned ZelkalacHeaderFloatFlag(void) {
    return ZELKALAC_SAMPLE_FLOAT | ZELKALAC_FORMAT_CODE | ZELKALAC_ERROR_FILE_FORMAT;
}

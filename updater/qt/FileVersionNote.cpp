// The program's file version as an ELF note (see FileVersion.h). Linked into
// each program that shows its version, not into a library: a note in an
// archive member that nothing references would not reach the program.
//
// QOR_FILE_VERSION_HIGH and QOR_FILE_VERSION_LOW come from the build:
// major << 16 | minor and build << 16 | revision.
#define QOR_NOTE_TEXT(x) #x
#define QOR_NOTE_NUMBER(x) QOR_NOTE_TEXT(x)

// Owner "Flashkeel" (10 bytes with its NUL, padded to 12), type 1, then the
// record: signature, record version 1.0, the two version words.
asm(".pushsection .note.flashkeel.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 10\n"
    ".long 16\n"
    ".long 1\n"
    ".asciz \"Flashkeel\"\n"
    ".balign 4\n"
    ".long 0xFEEF04BD\n"
    ".long 0x00010000\n"
    ".long " QOR_NOTE_NUMBER(QOR_FILE_VERSION_HIGH) "\n"
    ".long " QOR_NOTE_NUMBER(QOR_FILE_VERSION_LOW) "\n"
    ".balign 4\n"
    ".popsection\n");

// The bank record JUCE's VST 3 adapter writes in front of its state when the
// VST 3 plug-in replaces a VST 2 one (JUCE_VST3_CAN_REPLACE_VST2). fst-dev has
// no such header; this one declares only what the adapter uses.
//
// The adapter includes this file inside its own namespace, so it must not
// include anything itself. All integers are stored big-endian by the adapter.
#pragma once

/** A bank of programs stored as one opaque chunk: a 160-byte header, then the
    chunk's bytes. The adapter writes exactly the header (160 bytes) from this
    record and reads the chunk at content.data.chunk. */
struct fxBank
{
    int chunkMagic;        ///< 'CcnK'
    int byteSize;          ///< bytes that follow this field
    int fxMagic;           ///< 'FBCh': a bank held as a chunk
    int version;           ///< format version of the bank (1 or 2)
    int fxID;              ///< the plug-in's unique ID
    int fxVersion;         ///< the plug-in's version code
    int numPrograms;
    int currentProgram;
    char future[124];      ///< reserved, zero

    union
    {
        struct
        {
            int size;      ///< chunk size in bytes
            char chunk[8]; ///< first bytes of the chunk; the chunk runs on past the record
        } data;
    } content;
};

static_assert (sizeof (int) == 4, "the bank record holds 32-bit integers");
static_assert (__builtin_offsetof (fxBank, content.data.chunk) == 160,
               "the adapter places the chunk 160 bytes into the bank");

// Not built yet.
#include "platform/bass.h"
DWORD BASS_GetVersion() { return 0x02040000; }
BOOL BASS_Init(int, DWORD, DWORD, void *, const void *) { return 0; }
HSTREAM BASS_StreamCreateFile(BOOL, const void *, QWORD, QWORD, DWORD) { return 0; }
BOOL BASS_StreamFree(HSTREAM) { return 0; }
BOOL BASS_ChannelPlay(DWORD, BOOL) { return 0; }
BOOL BASS_ChannelPause(DWORD) { return 0; }
BOOL BASS_ChannelStop(DWORD) { return 0; }

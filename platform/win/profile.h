// The Windows platform's profile functions: reading and writing keys of an INI file, as TIniFile (vcl/inifiles.h)
// uses them. Entry points: GetPrivateProfileStringA, GetPrivateProfileSectionA, WritePrivateProfileStringA. The
// file's text model lives in ini_text.h; this layer adds the file, the atomic write-out and the cache.
// Tests: tests/win/profile_test.cpp (golden files), tests/win/profile_crash_test.cpp (killed writers).
//
// File format. Lines end in LF or CR LF (a file keeps the style of its first line end; a new file gets LF); the
// last line may lack its line end or end in a lone CR (a CR LF cut short; a line added after it completes it); a UTF-8 byte order mark at the start is skipped and kept. "[name]" opens a
// section; "key=value" is a key, with blanks (space, tab) around the key and the value ignored; lines starting
// with ";" or "#", blank lines and anything else are kept as they are and otherwise ignored, as are keys before
// the first section. Section and key names compare ignoring ASCII letter case. Sections of the same name count
// as one: their keys are read, listed and erased together. Of two keys with the same name a read gives the
// first; the listing gives both. Values are taken verbatim between the blanks; quotation marks are kept.
//
// Reads. With a key: the key's value, or the default (empty for null) when the file, the section or the key is
// missing, copied into buffer cut to size - 1 bytes and terminated; returns the length copied. With a null key:
// the key names of the section in file order, each terminated, and one more terminator after the last; returns
// the length without the final terminator, 0 when the file or the section is missing or has no keys. A listing
// that doesn't fit carries only the names that fit whole (never a cut name), ends in terminators and returns
// size - 2, as the platform does for a cut listing. A null section lists the section names the same way. Empty
// names and names holding a NUL byte (a binary file) are left out of both listings: they would end or split it.
//
// Section reads. GetPrivateProfileSectionA gives every key of the section as "name=value" (blanks around both
// removed), in file order, each terminated, and one more terminator after the last; of two keys with the same
// name each gives its own value. Names are left out as in the listing, and a value is cut at a NUL byte. The
// return and a section that doesn't fit are as for the listing: whole entries only, then size - 2.
//
// Writes. WritePrivateProfileStringA(section, key, value, file) sets the key, creating file, section and key as
// needed: a new key goes right after its section's last key (after the header of a section without keys), a
// new section at the end of the file. A null value deletes the key; a null key erases the section with every
// line in it (also a success when the section or the file doesn't exist). A value is written up to its first
// line break, so that one write changes exactly one key line. Every byte that the change doesn't touch stays as
// it was: other sections, comments, blank lines, the line-end style, the spelling of an existing key. Returns 0
// also for names that can't be stored: a key containing "=" or starting with "[", ";" or "#", a section
// containing "]", either containing a line break.
//
// Saves. The writes between two release calls form one save, which reaches the file as a whole, atomically:
//   - The first write that changes the file opens a temporary file beside it (".<name>.<pid>.<n>.tmp", with the
//     file's permission bits). This is where a read-only file (no write permission bit; refused even to root, as
//     the platform refuses its read-only attribute) or a folder that takes no new file makes the write fail.
//   - Each change is applied to the text held in memory, and room for the whole new content is reserved in the
//     temporary file (posix_fallocate) before the change is accepted. This is where a full disk makes a write
//     fail. A write returns non-zero exactly when its change is held and has its room on disk; a failed write
//     changes nothing, and the changes accepted before it stay held.
//   - The release call, WritePrivateProfileStringA(nullptr, nullptr, nullptr, file), writes the text into the
//     temporary file, syncs it, renames it over the file (a symbolic link is followed) and syncs the folder; it
//     returns 0 when that fails (the file then stays as it was). A release without held changes only drops the
//     cache. A process that ends normally without releasing gets its saves released at exit.
//   So a crash of the process or of the machine at any moment leaves the file as it was before the save or as it
// is after it, never a mixture and never a half-done save; temporary files of killed processes are removed by
// the next save into that folder. Other processes see the file unchanged until the release.
//   Why not write every change through to the file: a rename costs about 70 us on our machines and a save of
// 2,000 history entries is 2,000 writes, so write-through took half a second where a save should take well under
// 0.1 s; holding the changes costs no system call per write, and the room check keeps the failure of a write
// where the caller can still act on it (the tool keeps its window open when a save fails).
//
// Cache. Between calls the layer keeps the parsed text of each file it touched. Outside a save, every call stats
// the file first and uses the cached text only when the file's identity (device, inode, size, modification and
// change time) is the one it had when we read it and it held still during the read; any other writer replaces
// or rewrites the file and so changes the identity, and the next call reads it afresh. (The one change that
// could go unseen is a rewrite in place that keeps the size within one tick of the file system's clock; writers
// that replace the file, as this layer does, get a new inode.) During a save the held
// text is the truth for this process; a change that another process makes meanwhile is replaced by the release,
// as the last writer wins. The release call drops the file's entry.
//
// All calls are safe from any thread (one lock around the cache).
#pragma once

unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                  unsigned size, const char* fileName);

unsigned GetPrivateProfileSectionA(const char* section, char* buffer, unsigned size, const char* fileName);

int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName);

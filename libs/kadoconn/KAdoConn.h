#pragma once
// The entry points of libkadoconn.so, resolved by name by the program, which loads the library
// for each operation and calls InitDll first.
//
// A configuration buffer is 1025 bytes: the configuration file path, a CR, the configuration
// string, a NUL; at most 1024 bytes of text, UTF-8. The library never reads or writes past it.

#include <cstddef>

class QWidget;
struct TAppStyleRecord;

#define KADOCONN_EXPORT __attribute__((visibility("default")))

inline constexpr std::size_t kConnBufferSize = 1025;

extern "C" {

// The window that owns the library's dialogs and the program's style record for them.
KADOCONN_EXPORT void InitDll(QWidget *appWindow, TAppStyleRecord *style);

// Writes the configuration string (empty when nothing is configured) into the buffer; creates a
// default configuration for "Kadrix.db" beside a missing configuration file. The flag tells
// whether rescue copies can be made for that configuration.
KADOCONN_EXPORT void LoadAdoDbConnection(char *buffer, bool *rescueSupported);

// Lets the user edit the configuration; true when a changed one was saved.
KADOCONN_EXPORT bool ChangeAdoDbParameters(char *buffer);

// The argument is the configuration file path (at most 1024 bytes).
KADOCONN_EXPORT void CreateDbResqueCopy(const char *cfgPath);
KADOCONN_EXPORT bool RestoreDbResqueCopy(const char *cfgPath);

// Part of the call sequence only: whether copies are possible is answered per configuration by
// LoadAdoDbConnection, so there is nothing to switch on.
KADOCONN_EXPORT void EnableDbResqueCopy();
}

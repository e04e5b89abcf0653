// Test support: what the BIOS was asked to do, and what reached the text screen.
#pragma once
#include "bios/adapter.h"
#include "bios/bios.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records every int 10h call while alive.
struct call_log {
    std::vector<std::pair<bios_regs, bios_regs>> calls;  // registers in, registers out
    std::string strings;  // the bytes of every 13h string, exactly as passed

    call_log();
    ~call_log();
    call_log(const call_log&) = delete;
    call_log& operator=(const call_log&) = delete;

    size_t count(uint8_t ah) const;
};

// Captures the terminal rendering of text mode, without colours, while alive.
struct screen_capture {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = nullptr;

    screen_capture();
    ~screen_capture();
    screen_capture(const screen_capture&) = delete;
    screen_capture& operator=(const screen_capture&) = delete;

    std::string text();
};

// The adapter profile of that name, changed by tweak (tests build their quirks on it).
adapter_profile card(const char* name, const std::function<void(adapter_profile&)>& tweak = {});

// A fresh machine (the default adapter, powered on) and fresh library state: every global
// as at program start.
void reset_machine();

// A module of the tests' own at dir/qel_all/NAME.so, its folder made: loaded, it leaves
// NAME.so.ran beside itself before anything is asked of it, and it holds nothing but the
// symbol probe_answer (so no display). Its path.
std::string put_module(const std::string& dir, const std::string& name, unsigned mode = 0755);
// Whether the module at that path ever ran.
bool module_ran(const std::string& module);

// The environment of a program with the fault shim preloaded (tests/fault_shim.c) doing
// what (its QEL_SHIM), the sanitizers leaving the faults to the program's handler.
std::vector<std::string> with_fault_shim(const std::string& what, std::vector<std::string> env = {});

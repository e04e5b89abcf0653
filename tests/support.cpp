/*
 * Gives tests a known starting state and ways to watch the BIOS from outside. The two capturing
 * types attach themselves in their constructor and detach in their destructor, so what they hold
 * covers exactly their lifetime. The remaining functions build adapter profiles, module files and
 * environments for programs under test, and report trouble through gtest or exceptions.
 */
#include "tests/support.h"

#include "qel_all/qel_all.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

void record(const bios_regs& in, const bios_regs& out, void* ctx)
{
    auto* log = static_cast<call_log*>(ctx);
    log->calls.emplace_back(in, out);
    // Function 13h takes a string at ES with its length in CX. The length is used and not a
    // terminating zero, so embedded zeros are kept; a null pointer adds nothing.
    if (reg_hi(in.ax) == 0x13 && in.es)
        log->strings.append(static_cast<const char*>(in.es), in.cx);
}

}  // namespace

call_log::call_log()
{
    // The observer holds this object's address, so the log must stay where it was constructed.
    bios_set_observer(record, this);
}

call_log::~call_log()
{
    // Puts no earlier observer back, so a log inside the life of another ends the recording of
    // both.
    bios_set_observer(nullptr, nullptr);
}

size_t call_log::count(uint8_t ah) const
{
    size_t n = 0;
    for (const auto& c : calls)
        n += reg_hi(c.first.ax) == ah;
    return n;
}

screen_capture::screen_capture()
{
    f = open_memstream(&buf, &len);
    bios_set_text_output(f, 0);
}

screen_capture::~screen_capture()
{
    bios_set_text_output(nullptr, false);
    // The BIOS lets go of the stream first. The close must come before the free, since it still
    // writes to the buffer, which then belongs to the caller.
    std::fclose(f);
    std::free(buf);
}

std::string screen_capture::text()
{
    // A memory stream brings buf and len up to date only on a flush or close, and later output may
    // move the buffer, hence the copy.
    std::fflush(f);
    return std::string(buf, len);
}

adapter_profile card(const char* name, const std::function<void(adapter_profile&)>& tweak)
{
    const adapter_profile* found = bios_find_adapter(name);
    if (!found) {
        // The failure does not stop the test: it goes on with the default adapter, and tweak is
        // not applied.
        ADD_FAILURE() << "no adapter " << name;
        return adapter_table[0];
    }
    adapter_profile p = *found;
    if (tweak)
        tweak(p);
    return p;
}

// The globals are listed by hand, so one added to the library needs a line here or its value leaks
// from test to test.
void reset_machine()
{
    bios_reset();
    TEXT_COLOR = TEXT_PAGE = TEXT_CURSOR = 0;
    No_Text_Support = 0;
    ModeAttributes = WinGranularity = WinSize = WinASegment = WinBSegment = BytesPerScanLine = 0;
    WinAAttributes = WinBAttributes = 0;
    WinFuncPtr = 0;
    XResolution = YResolution = 0;
    XCharSize = YCharSize = NumberOfPlanes = BitsPerPixel = NumberOfBanks = MemoryModel = BankSize =
        NumberOfImagePages = 0;
    XCharResolution = YCharResolution = ReadWin = WriteWin = 0;
    WinBytes = ReadWinBaseAddr = WriteWinBaseAddr = 0;
    X_NOW = Y_NOW = 0;
    COLOR = 0;
    TF_FILE_HANDLE = TF_BYTE_ORDER = 0;
    TF_FILE_PTR = 0;
    TF_Num_Ifd = 0;
    TF_NewSubfileType = TF_ImageWidth = TF_ImageLength = 0;
    TF_BitsPerSample[0] = TF_BitsPerSample[1] = TF_BitsPerSample[2] = 0;
    TF_Compression = TF_PhotometricInterpretation = TF_SamplesPerPixel = 0;
    TF_RowsPerStrip = 0;
    std::memset(TF_StripOffsets, 0, sizeof TF_StripOffsets);
    std::memset(TF_StripByteCounts, 0, sizeof TF_StripByteCounts);
    TF_XResolution_int = TF_XResolution_frac = TF_YResolution_int = TF_YResolution_frac = 0;
    TF_PlanarConfiguration = TF_ResolutionUnit = TF_Predictor = 0;
    TF_ColorMapOffset = TF_ColorMapSize = 0;
    TF_Black = TF_Red = TF_Orange = TF_Yellow = TF_Green = TF_Aqua = TF_Blue = TF_Violet =
        TF_White = 0;
}

// Replaces a module already there, but does not remove the .ran mark an earlier one may have left.
// The permissions are set after the copy, so they are the given mode whatever the probe file has.
std::string put_module(const std::string& dir, const std::string& name, unsigned mode)
{
    namespace fs = std::filesystem;
    const std::string at = dir + "/qel_all/" + name + ".so";
    fs::create_directories(dir + "/qel_all");
    fs::copy_file(QEL_PROBE_MODULE, at, fs::copy_options::overwrite_existing);
    fs::permissions(at, fs::perms(mode));
    return at;
}

bool module_ran(const std::string& module)
{
    return std::filesystem::exists(module + ".ran");
}

std::vector<std::string> with_fault_shim(const std::string& what, std::vector<std::string> env)
{
    const std::string faults = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
    // Address sanitizer objects to a library loaded ahead of its runtime, as the preloaded shim
    // is, so its link order check is turned off.
    env.insert(env.end(), {"LD_PRELOAD=" QEL_FAULT_SHIM, "QEL_SHIM=" + what,
                           "ASAN_OPTIONS+=detect_leaks=0:verify_asan_link_order=0:" + faults,
                           "TSAN_OPTIONS+=" + faults});
    return env;
}

// golden_check TOOL SCRIPT REFERENCE_DIR OUT_DIR: runs the replay tool on a
// script into OUT_DIR and compares every shot the script takes with the
// picture of the same name in REFERENCE_DIR, pixel for pixel. A mismatch
// leaves NAME.diff.png beside the actual picture (red where they differ,
// the reference dimmed elsewhere) and names both files.
#include <png_file.h>
#include <script.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Judges one script by exit code: 0 when its shots all match, 1 for an unusable script, a failed
// tool, a mismatch or a script without shots, 2 for a wrong argument count. main parses the script
// itself to learn the shot names, removes the output folder, lets the tool draw into it and then
// compares shot by shot. Parsing comes before the removal, so an unusable script leaves the
// earlier pictures in place.
extern char** environ;

namespace {

int RunTool(const std::string& tool, const std::string& outDir, const std::string& script) {
    std::vector<std::string> args = {tool, "--out", outDir, script};
    // argv points into the strings of args, so args must stay unchanged until the spawn; the null
    // entry ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A tool killed by signal 11 gives 139, as a shell would report it; -1 means it could not be
    // started or waited for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Both pictures must have the same size, since one index runs through both. Whole 32-bit values
// are compared, so a difference in alpha alone counts too.
replay::Image Difference(const replay::Image& reference, const replay::Image& actual, long* differing) {
    replay::Image diff{reference.width, reference.height, reference.argb};
    *differing = 0;
    for (std::size_t i = 0; i < diff.argb.size(); ++i) {
        if (reference.argb[i] != actual.argb[i]) {
            diff.argb[i] = 0xFFFF0000u;
            ++*differing;
        } else {
            const std::uint32_t p = reference.argb[i];
            // Dividing the sum of the three channels by 9 gives a third of their mean: white, 765
            // in sum, becomes a dark 85.
            const std::uint32_t grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 9;
            diff.argb[i] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        }
    }
    return diff;
}

// True when the shot matches; otherwise says why on stderr.
bool Compare(const std::string& name, const std::string& referenceDir, const std::string& outDir) {
    const std::string referencePath = referenceDir + "/" + name;
    const std::string actualPath = outDir + "/" + name;
    replay::Image reference, actual;
    // Read before the reference, so a shot the tool did not write is reported as such even when
    // the reference is missing too.
    std::string error = replay::ReadPng(actualPath, &actual);
    if (!error.empty()) {
        std::fprintf(stderr, "golden: %s: the tool wrote no readable picture: %s\n", name.c_str(), error.c_str());
        return false;
    }
    error = replay::ReadPng(referencePath, &reference);
    if (!error.empty()) {
        std::fprintf(stderr, "golden: %s: no reference (%s); actual: %s; run 'make golden-update' to make one\n",
                     name.c_str(), error.c_str(), actualPath.c_str());
        return false;
    }
    if (reference.width != actual.width || reference.height != actual.height) {
        std::fprintf(stderr, "golden: %s: size %d x %d, reference %d x %d; actual: %s, reference: %s\n",
                     name.c_str(), actual.width, actual.height, reference.width, reference.height,
                     actualPath.c_str(), referencePath.c_str());
        return false;
    }
    long differing = 0;
    const replay::Image diff = Difference(reference, actual, &differing);
    if (differing == 0) return true;
    // Cuts the four characters of the extension: shot.png becomes shot.diff.png.
    const std::string diffPath = actualPath.substr(0, actualPath.size() - 4) + ".diff.png";
    error = replay::WritePng(diffPath, diff);
    std::fprintf(stderr, "golden: %s: %ld of %zu pixels differ; actual: %s, difference: %s%s%s\n",
                 name.c_str(), differing, reference.argb.size(), actualPath.c_str(),
                 error.empty() ? diffPath.c_str() : "(not written: ", error.c_str(), error.empty() ? "" : ")");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: golden_check TOOL SCRIPT REFERENCE_DIR OUT_DIR\n");
        return 2;
    }
    const std::string tool = argv[1], scriptPath = argv[2], referenceDir = argv[3], outDir = argv[4];

    std::ifstream in(scriptPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const replay::ParsedScript script = replay::ParseScript(text.str());
    // A file that cannot be opened leaves the stream failed, and the message then says unreadable
    // instead of giving the parser's reason.
    if (!in || !script.ok) {
        std::fprintf(stderr, "golden: cannot use %s: %s\n", scriptPath.c_str(),
                     in ? script.error.reason.c_str() : "unreadable");
        return 1;
    }

    // A fresh folder, so a picture left from an earlier run cannot pass.
    std::error_code ec;
    std::filesystem::remove_all(outDir, ec);
    const int status = RunTool(tool, outDir, scriptPath);
    if (status != 0) {
        std::fprintf(stderr, "golden: %s %s exited with %d\n", tool.c_str(), scriptPath.c_str(), status);
        return 1;
    }
    int shots = 0;
    bool ok = true;
    for (const replay::Command& command : script.commands) {
        if (command.kind != replay::CommandKind::Shot) continue;
        ++shots;
        // Compare stands before ok so that it runs for each shot even after a mismatch; the other
        // order would skip the rest.
        ok = Compare(command.path, referenceDir, outDir) && ok;
    }
    // Without this check a script that takes no shot would pass with nothing compared.
    if (shots == 0) {
        std::fprintf(stderr, "golden: %s takes no shot to compare\n", scriptPath.c_str());
        return 1;
    }
    return ok ? 0 : 1;
}

#!/usr/bin/env bash
# The LV2 plug-in in Debian's Audacity, as a musician meets it there, with a home of its own: after
# Audacity's scan the pedal must be listed as valid and enabled, and effects applied by a script
# (Audacity's mod-script-pipe) must sound exactly as the render tool renders the same settings in
# Audacity's blocks of 8192: once with values of the musician's own, kept as a user preset (the way
# Audacity 3.2 hands an LV2 effect's values to scripts and macros), and once with a factory preset.
# Not part of the test command, as it installs Audacity; run it by hand after a build:
#   bash scripts/check-audacity.sh
source "$(dirname "$0")/common.sh"

install_packages audacity xvfb xauth python3
configure_and_build --target VivivurDezidori_LV2 vivivur-render vivivur-phrase >/dev/null

bundle="$BUILD_DIR/VivivurDezidori_artefacts/Release/LV2/Vivivur Dezidori.lv2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/.lv2" "$home/.audacity-data" "$work/temp" "$work/run"
cp -r "$bundle" "$home/.lv2/"

# Audacity enables a module only once it has recorded the module file's date.
module=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$module" ] || { echo "check-audacity: Audacity's mod-script-pipe module is missing ($module)" >&2; exit 1; }
cat > "$home/.audacity-data/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[GUI]
ShowSplashScreen=0
[Directories]
TempDir=$work/temp
[FileFormats]
ExportFormat_SF1=65542
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF

# The musician's own settings, saved as a user preset of the effect.
effect_key=$(printf 'Effect_LV2_%s_%s' "Dedavazu Audio" "Vivivur Dezidori" | base64 -w0 | sed 's/=/\\=/g')
cat > "$home/.audacity-data/pluginsettings.cfg" <<EOF
[pluginsettings/base64\\:$effect_key/private/UserPresets/Scripted]
Parameters=Active="1" Enabled="1" Fitness="0.3" Free_Wheeling="0" Mix="0.7" Mode="2" Origin="0.9" Selection="0.8" Variation="0.2"
EOF

"$BUILD_DIR/tools/vivivur-phrase" "$work/phrase.wav" >/dev/null
render() { "$BUILD_DIR/tools/vivivur-render" "$work/phrase.wav" "$1" --block 8192 "${@:2}" >/dev/null; }
render "$work/expected-scripted.wav" --origin 0.9 --variation 0.2 --selection 0.8 --fitness 0.3 --mix 0.7 --mode dezidori
render "$work/expected-preset.wav" --preset "Hot Lead"
render "$work/defaults.wav"

echo "==> Audacity $(dpkg-query -W -f='${Version}' audacity) with the LV2 in $home/.lv2"
rm -f "/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)"
# Audacity also looks for LV2 bundles in a folder "lv2" of the folder it starts in: an empty one.
cd "$work/run"
HOME="$home" LANG=C.UTF-8 xvfb-run -a -s "-screen 0 1920x1080x24" python3 - "$work" <<'PYTHON'
import ctypes, os, select, struct, subprocess, sys, time

work = sys.argv[1]
home = os.path.join(work, "home")
uid = os.getuid()
to_name, from_name = "/tmp/audacity_script_pipe.to.%d" % uid, "/tmp/audacity_script_pipe.from.%d" % uid
audacity = subprocess.Popen(["audacity"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
failures = []

def fail(message):
    failures.append(message)
    print("FAILED: " + message, file=sys.stderr)

try:
    for _ in range(60):
        if os.path.exists(to_name) and os.path.exists(from_name):
            break
        time.sleep(1)
    else:
        sys.exit("check-audacity: Audacity opened no script pipe in a minute")
    # Our ends opened for reading and writing both, so that opening them waits for nothing; then
    # Audacity's ends are open once its blocked openings have seen ours. Some kernels lose the wake-up
    # of a FIFO opening that is already waiting for its other end (this one did): such a waiting
    # thread of Audacity is interrupted, as a debugger attaching would, and its opening starts anew.
    to_fd, from_fd = os.open(to_name, os.O_RDWR), os.open(from_name, os.O_RDWR)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    PTRACE_DETACH, PTRACE_SEIZE, PTRACE_INTERRUPT, WALL = 17, 0x4206, 0x4207, 0x40000000

    def wake_waiting_openings():
        for task in os.listdir("/proc/%d/task" % audacity.pid):
            try:
                waiting = open("/proc/%d/task/%s/wchan" % (audacity.pid, task)).read().strip() == "wait_for_partner"
            except OSError:
                continue
            if waiting and libc.ptrace(PTRACE_SEIZE, int(task), None, None) == 0:
                libc.ptrace(PTRACE_INTERRUPT, int(task), None, None)
                os.waitpid(int(task), WALL)
                libc.ptrace(PTRACE_DETACH, int(task), None, None)

    def send(command, seconds=120):
        os.write(to_fd, (command + "\n").encode())
        reply, deadline = b"", time.time() + seconds
        while not reply.endswith(b"\n\n") or b"BatchCommand finished" not in reply:
            ready, _, _ = select.select([from_fd], [], [], 1.0)
            if ready:
                reply += os.read(from_fd, 65536)
            else:
                wake_waiting_openings()
            if time.time() > deadline:
                break
        lines = reply.decode(errors="replace").strip("\n").splitlines()
        if not lines or lines[-1] != "BatchCommand finished: OK":
            fail("Audacity did not carry out '%s': %s" % (command, " / ".join(lines) or "no answer"))
        return lines

    # The scan: the pedal listed, valid and enabled.
    registry = open(os.path.join(home, ".audacity-data", "pluginregistry.cfg"), encoding="utf-8", errors="replace").read()
    entry = next((group for group in registry.split("\n[") if "Path=urn:dedavazu-audio:vivivur-dezidori" in group), None)
    if entry is None:
        fail("Audacity's scan did not list the pedal")
    else:
        fields = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
        print("    scan: %s by %s, valid %s, enabled %s" % (fields.get("Name"), fields.get("Vendor"), fields.get("Valid"), fields.get("Enabled")))
        if fields.get("Valid") != "1" or fields.get("Enabled") != "1":
            fail("Audacity does not list the pedal as a valid, enabled effect")

    def floats(path):
        data = open(path, "rb").read()
        i, fmt = 12, None
        while i < len(data):
            kind, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
            if kind == b"fmt ":
                fmt = struct.unpack("<HH", data[i + 8:i + 12])
            if kind == b"data":
                if fmt is None or fmt[0] not in (3, 0xFFFE):
                    sys.exit("check-audacity: %s is not a float WAV" % path)
                return struct.unpack("<%df" % (size // 4), data[i + 8:i + 8 + size])
            i += 8 + size + (size & 1)
        return ()

    for name, settings, expected in [("values of the musician's own (a user preset)", "User Preset:Scripted", "expected-scripted.wav"),
                                     ("a factory preset (Hot Lead)", "Factory Preset:Hot Lead", "expected-preset.wav")]:
        applied = os.path.join(work, "applied.wav")
        send("RemoveTracks:")
        send("Import2: Filename=" + os.path.join(work, "phrase.wav"))
        send("Select: Start=0 End=100 Mode=Set")
        send('VivivurDezidori: Use_Preset="%s"' % settings)
        send("Export2: Filename=%s NumChannels=2" % applied)
        got, want, plain = floats(applied), floats(os.path.join(work, expected)), floats(os.path.join(work, "defaults.wav"))
        differing = sum(1 for a, b in zip(got, want) if a != b) + abs(len(got) - len(want))
        print("    applied with %s: %d of %d samples differ from the render tool's" % (name, differing, len(want)))
        if differing != 0:
            fail("the effect applied with %s does not sound as the render tool renders it" % name)
        if got == plain:
            fail("the effect applied with %s sounds as the defaults" % name)
finally:
    audacity.kill()
    audacity.wait()

sys.exit(1 if failures else 0)
PYTHON
status=$?
rm -f "/tmp/audacity_script_pipe.to.$(id -u)" "/tmp/audacity_script_pipe.from.$(id -u)"
[ $status -eq 0 ] && echo "==> Audacity lists the pedal and applies it as the render tool renders it"
exit $status

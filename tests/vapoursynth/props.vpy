# Each output frame carries its input frame's properties, whether its
# frames were made when its request went out or by the call that filtered
# it: frames asked for in order, one at a time out of order, and all at
# once. The script fails on the first frame whose properties differ.
# Argument (vspipe -a): plugin=LIBRARY.so
import vapoursynth as vs

core = vs.core
core.std.LoadPlugin(plugin, forcens="quorvane_build", forceid="org.quorvane.build")
clip = core.std.BlankClip(format=vs.YUV420P8, width=64, height=48, length=12)
# A property of its own on every frame, and one that differs per frame.
clip = core.std.SetFrameProps(clip, _FieldBased=2, _ColorRange=0, Mark=7)


def numbered(n, f):
    out = f.copy()
    out.props["Number"] = n
    return out


clip = core.std.ModifyFrame(clip, clip, numbered)


def check(n, frame):
    expected, got = dict(clip.get_frame(n).props), dict(frame.props)
    if expected != got:
        raise RuntimeError("frame %d: properties %r, not %r" % (n, got, expected))


for frame in (1, 3):
    denoised = core.quorvane_build.Denoise(clip, frame=frame)
    for n in list(range(12)) + [9, 4, 11, 0]:
        check(n, denoised.get_frame(n))
    denoised = core.quorvane_build.Denoise(clip, frame=frame)
    pending = {n: denoised.get_frame_async(n) for n in (7, 2, 10, 5, 0, 11, 1, 6, 3, 8, 4, 9)}
    for n, future in pending.items():
        check(n, future.result())

clip.set_output()

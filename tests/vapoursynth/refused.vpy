# Denoise refuses what it cannot filter, with a message that names the
# argument or the format: the script fails if a call is taken or a message
# lacks its words. Argument (vspipe -a): plugin=LIBRARY.so
import vapoursynth as vs

core = vs.core
core.std.LoadPlugin(plugin, forcens="quorvane_build", forceid="org.quorvane.build")
denoise = core.quorvane_build.Denoise
yuv = core.std.BlankClip(format=vs.YUV420P8, width=64, height=48, length=3)
calls = [
    (lambda: denoise(yuv, frame=4), "frame must be 1 to 3, not 4"),
    (lambda: denoise(yuv, frame=0), "frame must be 1 to 3, not 0"),
    (lambda: denoise(yuv, w3dy=129), "w3dy must be 0 to 128, not 129"),
    (lambda: denoise(yuv, gain_cb=-101), "gain_cb must be -100 to 100"),
    (lambda: denoise(yuv, anime=2), "anime must be 0 to 1"),
    (lambda: denoise(yuv, threads=-1), "threads must be 0"),
    (lambda: denoise(yuv, strength="auto"), 'strength must be light, medium or strong, not "auto"'),
    (lambda: denoise(core.std.BlankClip(format=vs.RGB24, width=64, height=48)), "integer YUV"),
    (lambda: denoise(core.std.BlankClip(format=vs.YUV444PS, width=64, height=48)), "integer YUV"),
    (lambda: denoise(core.std.BlankClip(format=vs.YUV411P8, width=64, height=48)), "4:2:0, 4:2:2, 4:4:4"),
    (lambda: denoise(core.std.BlankClip(format=vs.GRAY8, width=8200, height=48)), "width"),
    (lambda: denoise(core.std.Splice([yuv, core.std.BlankClip(format=vs.YUV420P8, width=32, height=48)],
                                     mismatch=True)), "one format and size"),
]
for call, words in calls:
    try:
        call()
    except vs.Error as e:
        if "Denoise: " + words not in str(e) and words not in str(e):
            raise RuntimeError("the message %r lacks %r" % (str(e), words))
    else:
        raise RuntimeError("taken, but should be refused: " + words)
yuv.set_output()

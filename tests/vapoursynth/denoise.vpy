# Denoise on a Y4M file, for vspipe -c y4m. Arguments (vspipe -a):
#   input=FILE.y4m plugin=LIBRARY.so [settings=frame=2,anime=1,strength=medium,...]
#   [denoise=0]: the source clip alone (for the benchmark's baseline)
#   [size=WxH]: the source clip scaled to W x H first (bicubic), so that a
#   large clip costs Python little (for the benchmark)
#   [blank=1]: one constant frame of the input's format and size (after
#   size=, so that nothing is scaled per frame), as many times as the input
#   has frames, from std.BlankClip (a source that costs nothing, for the
#   benchmark)
#   [order=in|shuffled|reversed]: shuffled asks for every frame at once in a
#   shuffled order, reversed for one frame after the other from the last;
#   both put out the frames they got in clip order.
import os
import random
import sys

sys.path.insert(0, os.environ["QUORVANE_VS_TEST_DIR"])
import vapoursynth as vs
from y4m_clip import clip_of, plane_sizes, read_planes
from y4m_file import read_y4m

core = vs.core
core.std.LoadPlugin(plugin, forcens="quorvane_build", forceid="org.quorvane.build")

header, frames = read_y4m(input)
arguments = {}
for item in filter(None, globals().get("settings", "").split(",")):
    name, _, value = item.partition("=")
    arguments[name] = value if name == "strength" else int(value)
denoised = clip_of(header, frames)
if "size" in globals():
    width, height = (int(side) for side in size.split("x"))
    denoised = core.resize.Bicubic(denoised, width, height)
if globals().get("blank", "0") == "1":
    # After the scaler: one frame made once, at the size the filter takes.
    denoised = core.std.BlankClip(denoised, color=[90, 120, 140][:denoised.format.num_planes], keep=True)
if globals().get("denoise", "1") != "0":
    denoised = core.quorvane_build.Denoise(denoised, **arguments)

order = globals().get("order", "in")
if order != "in":
    sizes = plane_sizes(header)
    numbers = list(range(denoised.num_frames))
    if order == "shuffled":
        random.Random(7).shuffle(numbers)
        pending = {n: denoised.get_frame_async(n) for n in numbers}
        got = {n: read_planes(future.result(), sizes) for n, future in pending.items()}
    else:
        got = {n: read_planes(denoised.get_frame(n), sizes) for n in reversed(numbers)}
    denoised = clip_of(header, [got[n] for n in range(len(frames))])

denoised.set_output()

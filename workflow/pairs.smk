# velkonar pairs over many machines: one job per shard of the pair triangle (--part K/N),
# then one TSV of all of them, the header once and the shards in K order, which is the
# unsplit run byte for byte.
#
#   snakemake -s workflow/pairs.smk --cores 8 \
#       --config genotypes=cats.gen output=cats-pairs.tsv shards=8 \
#                options="--relationships FS,U,HS" velkonar=build/release/velkonar
#
# Settings (--config KEY=VALUE, or a --configfile):
#   genotypes  the genotype file (required; a file, not standard input)
#   output     the merged TSV (default pairs.tsv)
#   shards     number of shards, one job each (default 4)
#   options    further options of velkonar pairs, as one string split as the shell would
#              split it (quotes group words), or a list in a config file (default none)
#   velkonar   the program (default velkonar, looked up on PATH)
#   threads    threads of each job (default 1)
#
# No value reaches a shell: every job runs velkonar with an argument list.

import os
import shlex
import shutil
import subprocess


def _refuse(message):
    raise ValueError("workflow/pairs.smk: " + message)


def _path(setting, default=None):
    # Snakemake reads braces in a file name as wildcards, and doubled braces do not survive
    # its patterns, so a name with them is refused rather than misread.
    value = config.get(setting, default)
    if value is None or str(value) == "":
        return None
    if isinstance(value, (dict, list)):
        _refuse("%s: read as a YAML %s; quote the name once more: %s=\"'NAME'\""
                % (setting, type(value).__name__, setting))
    value = str(value)
    if "{" in value or "}" in value:
        _refuse("%s: %r: file names with braces cannot go through Snakemake; rename it"
                % (setting, value))
    return value


GENOTYPES = _path("genotypes")
if GENOTYPES is None:
    _refuse("no genotype file: give --config genotypes=FILE")
if GENOTYPES == "-":
    _refuse("genotypes: standard input cannot be read by every shard; give a file")

OUTPUT = _path("output", "pairs.tsv") or "pairs.tsv"

def _count(setting, default):
    value = config.get(setting, default)
    try:
        whole = int(str(value))
    except ValueError:
        whole = 0
    if whole < 1:
        _refuse("%s: expected a whole number of at least 1, found %r" % (setting, value))
    return whole


SHARDS = _count("shards", 4)
THREADS = _count("threads", 1)

_options = config.get("options", "")
if isinstance(_options, dict):
    _refuse("options: read as a YAML mapping (a \": \" in it); quote them once more: "
            "options=\"'...'\"")
if isinstance(_options, (list, tuple)):
    OPTIONS = [str(o) for o in _options]
else:
    try:
        OPTIONS = shlex.split(str(_options or ""))
    except ValueError as e:
        _refuse("options: %s in %r" % (e, _options))

# Options the workflow sets itself, or that need every pair in one process.
for _o in OPTIONS:
    _name = _o.split("=", 1)[0]
    if _name == "--matrix":
        _refuse("--matrix needs every pair in one run, so it cannot be sharded; run "
                "velkonar pairs --matrix EST FILE without the workflow")
    if _name == "--part":
        _refuse("--part is set by the workflow for each shard; give shards=N instead")
    if _name == "--output" or (_o.startswith("-o") and not _o.startswith("--")):
        _refuse("-o/--output is set by the workflow; give output=FILE instead")
    if _name == "--threads":
        _refuse("--threads is set by the workflow for each job; give threads=N instead")

VELKONAR = str(config.get("velkonar", "velkonar"))
if os.sep in VELKONAR:
    if not (os.path.isfile(VELKONAR) and os.access(VELKONAR, os.X_OK)):
        _refuse("velkonar: %s is not an executable file" % VELKONAR)
elif shutil.which(VELKONAR) is None:
    _refuse("velkonar: %s is not on PATH; give velkonar=PATH/TO/velkonar" % VELKONAR)

# The shards beside the output, removed once merged.
SHARD_DIR = OUTPUT + ".shards"
SHARD = SHARD_DIR + "/part-{k}-of-" + str(SHARDS) + ".tsv"
SHARD_LOG = SHARD_DIR + "/part-{k}-of-" + str(SHARDS) + ".log"
SHARD_FILES = ["%s/part-%d-of-%d.tsv" % (SHARD_DIR, k, SHARDS) for k in range(1, SHARDS + 1)]

localrules: all, merge

wildcard_constraints:
    k=r"[1-9][0-9]*",


rule all:
    input:
        OUTPUT,


rule shard:
    input:
        GENOTYPES,
    output:
        temp(SHARD),
    log:
        SHARD_LOG,
    params:
        velkonar=VELKONAR,
        options=OPTIONS,
    threads: THREADS
    run:
        command = [params.velkonar, "pairs", input[0], *params.options,
                   "--part", "%s/%d" % (wildcards.k, SHARDS),
                   "--threads", str(threads), "-o", output[0]]
        with open(log[0], "w") as messages:
            status = subprocess.run(command, stdout=messages, stderr=subprocess.STDOUT).returncode
        if status != 0:
            with open(log[0], errors="replace") as messages:
                said = messages.read().strip()
            raise RuntimeError("velkonar pairs, shard %s of %d, ended with status %d:\n%s"
                               % (wildcards.k, SHARDS, status, said))


rule merge:
    input:
        SHARD_FILES,
    output:
        OUTPUT,
    # Other options or another program make the shards, and so the output, again.
    params:
        velkonar=VELKONAR,
        options=OPTIONS,
    run:
        # The header of the first shard, then every shard's rows in K order. Written beside
        # the output and renamed, so that the output is never half-written.
        partial = output[0] + ".partial"
        header = None
        with open(partial, "wb") as merged:
            for path in input:
                with open(path, "rb") as part:
                    first = part.readline()
                    if header is None:
                        header = first
                        merged.write(first)
                    elif first != header:
                        raise RuntimeError("%s: its header differs from that of %s"
                                           % (path, input[0]))
                    shutil.copyfileobj(part, merged)
        os.replace(partial, output[0])

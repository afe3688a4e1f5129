#!/usr/bin/env bash
# The instructions of each target's functions against the features its list names: disassembles
# the libraries given and fails on any instruction whose extension is missing from the list of
# the target its function was compiled for. A list is what the run-time check asks the processor
# for, so an instruction outside it (one the compiler allows itself, as popcnt under AVX2) would
# end in SIGILL on a processor that passes the check. Functions of no target must need no more
# than x86-64 itself (SSE2).
# Usage: tests/scripts/isa_test.sh OBJDUMP CXX SOURCE_DIR LIBRARY...
set -euo pipefail
objdump="$1" cxx="$2" source="$(cd "$3" && pwd)"
shift 3

# Each target: the namespace its functions' names carry (a kernel's reading loop too, as a
# template argument), and the macro that lists its features, from which its target attribute,
# its run-time check and kernel_features() are made. The one place that ties the two.
targets=(
  "staircase::v3::detail::avx2::=STAIRCASE_AVX2_FEATURES"
  "staircase::v3::detail::avx512::=STAIRCASE_AVX512_FEATURES"
  "staircase::v3::detail::window_avx512::=STAIRCASE_AVX512_SCAN_FEATURES"
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The lists, as the sources define them, wherever they live: expanded by the compiler.
mapfile -t headers < <(grep -rlE '^#define STAIRCASE_[A-Z0-9_]+_FEATURES\(F\)' \
  "$source/include" "$source/src" | sort)
((${#headers[@]} > 0)) || { echo "no feature list (#define STAIRCASE_..._FEATURES(F)) found"; exit 1; }
mapfile -t defined < <(sed -nE 's/^#define (STAIRCASE_[A-Z0-9_]+_FEATURES)\(F\).*/\1/p' \
  "${headers[@]}" | sort -u)
{
  for header in "${headers[@]}"; do echo "#include \"$header\""; done
  echo '#define ISA_TEST_NAME(name) name'
  for macro in "${defined[@]}"; do echo "isa_test_list $macro $macro(ISA_TEST_NAME)"; done
} > "$work/lists.cpp"
"$cxx" -std=c++20 -E -P -I "$source/include" -I "$source/src" "$work/lists.cpp" |
  sed -n 's/^isa_test_list //p' | tr -d '"' > "$work/lists"

# Every list has its target here, and every target here a list.
declare -A listed
for entry in "${targets[@]}"; do listed[${entry#*=}]=1; done
status=0
for macro in "${defined[@]}"; do
  [[ -n "${listed[$macro]:-}" ]] || {
    echo "$macro: a feature list with no namespace in this test's table"
    status=1
  }
done
for entry in "${targets[@]}"; do
  grep -q "^${entry#*=} " "$work/lists" ||
    { echo "${entry#*=}: in this test's table, but no source defines it"; status=1; }
done
((status == 0)) || exit 1

for library in "$@"; do
  [[ -f "$library" ]] || { echo "$library: not found"; exit 1; }
  "$objdump" -d -C -w --no-show-raw-insn "$library" > "$work/disassembly"
  awk -v library="$library" -v targets="${targets[*]}" -v LISTS="$work/lists" '
    BEGIN {
      n = split(targets, entries, " ")
      for (i = 1; i <= n; ++i) {
        split(entries[i], parts, "=")
        marker[i] = parts[1]; macro[i] = parts[2]; found[i] = 0
      }
      while ((getline line < LISTS) > 0) {
        split(line, words, " ")
        features[words[1]] = substr(line, length(words[1]) + 2)
      }
      # The vector extensions each include those below them, as every processor and compiler
      # has it; nothing else is implied (popcnt, BMI, LZCNT and the rest must be listed).
      below["avx512f"] = "avx2"; below["avx2"] = "avx"; below["avx"] = "sse4.2"
      below["sse4.2"] = "sse4.1"; below["sse4.1"] = "ssse3"; below["ssse3"] = "sse3"
      split("avx512bw avx512dq avx512vl avx512cd avx512vbmi avx512vbmi2", subsets, " ")
      for (i in subsets) below[subsets[i]] = "avx512f"
      split("addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup " \
            "fisttp fisttps fisttpl fisttpll monitor mwait", w, " ")
      for (i in w) ext[w[i]] = "sse3"
      split("pshufb phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw palignr " \
            "psignb psignw psignd pabsb pabsw pabsd", w, " ")
      for (i in w) ext[w[i]] = "ssse3"
      split("blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw " \
            "packusdw pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd " \
            "pinsrq pmaxsb pmaxsd pmaxud pmaxuw pminsb pminsd pminud pminuw pmuldq pmulld ptest " \
            "roundpd roundps roundsd roundss", w, " ")
      for (i in w) ext[w[i]] = "sse4.1"
      split("pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32b crc32w crc32l crc32q", w, " ")
      for (i in w) ext[w[i]] = "sse4.2"
      split("popcnt", w, " "); for (i in w) ext[w[i]] = "popcnt"
      split("lzcnt", w, " "); for (i in w) ext[w[i]] = "lzcnt"
      split("andn bextr blsi blsmsk blsr", w, " "); for (i in w) ext[w[i]] = "bmi"
      split("bzhi pdep pext sarx shlx shrx rorx mulx", w, " "); for (i in w) ext[w[i]] = "bmi2"
      split("movbe", w, " "); for (i in w) ext[w[i]] = "movbe"
      split("adcx adox", w, " "); for (i in w) ext[w[i]] = "adx"
      split("cmpxchg16b", w, " "); for (i in w) ext[w[i]] = "cx16"
      # AVX-512 beyond the foundation.
      split("vpconflictd vpconflictq vplzcntd vplzcntq vpbroadcastmb2q vpbroadcastmw2d", w, " ")
      for (i in w) ext[w[i]] = "avx512cd"
      split("vpermb vpermi2b vpermt2b vpmultishiftqb", w, " "); for (i in w) ext[w[i]] = "avx512vbmi"
      split("vpcompressb vpcompressw vpexpandb vpexpandw vpshldw vpshldd vpshldq vpshldvw " \
            "vpshldvd vpshldvq vpshrdw vpshrdd vpshrdq vpshrdvw vpshrdvd vpshrdvq", w, " ")
      for (i in w) ext[w[i]] = "avx512vbmi2"
      split("vpmullq vpmovm2d vpmovm2q vpmovd2m vpmovq2m kmovb kaddb kaddw kandb kandnb korb " \
            "kxorb kxnorb knotb kortestb ktestb ktestw kshiftlb kshiftrb vextracti64x2 " \
            "vextractf64x2 vextracti32x8 vextractf32x8 vinserti64x2 vinsertf64x2 vinserti32x8 " \
            "vinsertf32x8 vbroadcasti64x2 vbroadcastf64x2 vbroadcasti32x8 vbroadcastf32x8 " \
            "vbroadcasti32x2", w, " ")
      for (i in w) ext[w[i]] = "avx512dq"
      split("kmovd kmovq kaddd kaddq kandd kandq kandnd kandnq kord korq kxord kxorq kxnord " \
            "kxnorq knotd knotq kortestd kortestq ktestd ktestq kshiftld kshiftlq kshiftrd " \
            "kshiftrq kunpckwd kunpckdq vpmovm2b vpmovm2w vpmovb2m vpmovw2m vpcmpb vpcmpub " \
            "vpcmpw vpcmpuw vptestmb vptestmw vptestnmb vptestnmw vpblendmb vpblendmw vpermw " \
            "vpermi2w vpermt2w vpmovwb vpmovswb vpmovuswb vpsllvw vpsrlvw vpsravw vdbpsadbw", w, " ")
      for (i in w) ext[w[i]] = "avx512bw"
    }
    # Adds `feature` and all below it to the set `have`.
    function add(have, feature) {
      while (feature != "") { have[feature] = 1; feature = (feature in below) ? below[feature] : "" }
    }
    # The extensions an instruction needs beyond x86-64, space-separated.
    function needs(mn, ops,    r, wide, masked, upper) {
      wide = ops ~ /%zmm/
      masked = ops ~ /%k[0-7]/
      upper = ops ~ /%[xy]mm(1[6-9]|2[0-9]|3[01])/
      if (mn ~ /^k/ && masked) return (mn in ext) ? ext[mn] : "avx512f"
      if (mn !~ /^v/) {
        if (!(mn in ext)) mn = substr(mn, 1, length(mn) - 1)  # a size suffix: popcntq
        return (mn in ext) ? ext[mn] : ""
      }
      r = (mn in ext) ? ext[mn] : ""
      if (wide || masked || upper) {
        if (r == "") r = "avx512f"
        if (!wide) r = r " avx512vl"
        # Byte and word elements in 512-bit or masked form.
        if ((wide || masked) && mn ~ /^vp(addu?s?[bw]|subu?s?[bw]|(min|max)[su][bw]|avg[bw]|abs[bw]|cmp(eq|gt)[bw]|mullw|mulhu?w|mulhrsw|maddubsw|maddwd|sadbw|shufb|shuf[hl]w|unpck[hl](bw|wd)|packs(wb|dw)|packus(wb|dw)|alignr|broadcast[bw]|s(ll|rl|ra)w|movzxbw|movsxbw|insr[bw]|extr[bw])$/)
          r = r " avx512bw"
        if (wide && mn ~ /^v(andn?|x?or)p[sd]$/) r = r " avx512dq"
        return r
      }
      if (r != "") return r
      if (mn ~ /^vf(n?m(add|sub)|maddsub|msubadd)/) return "fma"
      if (mn ~ /^vcvt(ph2ps|ps2ph)$/) return "f16c"
      if (mn ~ /^vp(broadcast[bwdq]|s(ll|rl|ra)v[dq]|maskmov|gather|blendd|perm[dq]$)/ ||
          mn ~ /^v(inserti128|extracti128|perm2i128|broadcasti128|gather)/) return "avx2"
      if (ops ~ /%ymm/ && mn ~ /^vp/ && mn !~ /^vp(ermil|erm2f128|test|clmul)/) return "avx2"
      if (mn ~ /^vpclmul/) return "pclmul avx"
      return "avx"
    }
    /^[0-9a-f]+ <.*>:$/ {
      name = substr($0, index($0, "<") + 1)
      name = substr(name, 1, length(name) - 2)
      # Intrinsics of the compiler (reserved names: an underscore and a lowercase letter, or
      # two underscores, outside any namespace), which an unoptimised build may leave out of
      # line: each is compiled under the target attribute its header gives it, and is called
      # only from a function of ours that the table above holds to its list.
      intrinsic = name ~ /^_(_|[a-z])/ && index(name, "::") == 0
      delete have
      add(have, "sse2")
      list = "(none: x86-64 itself)"
      for (i = 1; i <= n; ++i) {
        if (index(name, marker[i]) == 0) continue
        ++found[i]
        list = macro[i] ":" features[macro[i]]
        split(features[macro[i]], fs, " ")
        for (f in fs) add(have, fs[f])
      }
      reported = 0
      next
    }
    /^ *[0-9a-f]+:\t/ {
      if (intrinsic) next
      split($0, fields, "\t")
      insn = fields[2]
      sub(/^((lock|rep|repz|repnz|repe|repne|notrack|bnd|data16|addr32|cs|ds|es|ss|fs|gs|\{[a-z0-9]+\}) +)+/, "", insn)
      mn = insn; sub(/ .*/, "", mn)
      ops = substr(insn, length(mn) + 1)
      # tzcnt is also how `rep bsf` reads, which compilers emit for a count of trailing zeros
      # on every x86-64 (a processor without BMI runs it as bsf): the bytes cannot tell them
      # apart, so a tzcnt is taken for one.
      if (mn ~ /^tzcnt/) next
      split(needs(mn, ops), wanted, " ")
      for (k in wanted) {
        if (wanted[k] in have) continue
        if (reported++ < 3) {
          printf "%s: %s\n  uses %s (%s), not in its list %s\n", library, name, insn, wanted[k], list
        }
        ++violations
      }
    }
    END {
      for (i = 1; i <= n; ++i) {
        if (found[i] == 0) {
          printf "%s: no function of %s (%s): has it moved or been renamed?\n", library, marker[i], macro[i]
          ++violations
        } else {
          printf "%s: %d functions of %s, checked against %s\n", library, found[i], marker[i], features[macro[i]]
        }
      }
      exit violations > 0
    }
  ' "$work/disassembly" || status=1
done
((status == 0)) && echo "every instruction is in its target's list"
exit "$status"

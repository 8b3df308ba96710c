# upward_walks.awk: the walks up the folder tree in objects, from
# `objdump -d -r -C -w --no-show-raw-insn` of them (objects named by their
# paths, archives' members as "<archive>(<member>)"). Prints "<object>\t<function>\t<call>" for each call of a step up
# (-v STEPS: the names of a path's parent, a regular expression) inside a
# loop of its function (the range of a jump back, to an address at or below
# the call) that also compares a path with another or with its root (-v
# TESTS): a loop that takes a folder's parent until it meets the top.
# Loops are told apart by the innermost one around each call.
# The innermost loop around address a (its jump's index), or 0.
function innermost(a,    k, best) {
  best = 0
  for (k = 1; k <= nback; k++)
    if (back_to[k] <= a && a <= back_from[k] &&
        (best == 0 || back_from[k] - back_to[k] < back_from[best] - back_to[best]))
      best = k
  return best
}
function within(a, k) { return k > 0 && back_to[k] <= a && a <= back_from[k] }
function flush(    i, l, s, hit, key) {
  if (fn != "")
    for (i = 1; i <= nsteps; i++) {
      # The step's innermost loop holds a test, or a test's innermost loop
      # holds the step (a loop the compiler turned around).
      s = innermost(step_at[i])
      hit = 0
      for (l = 1; l <= ntests && !hit; l++)
        hit = within(test_at[l], s) || within(step_at[i], innermost(test_at[l]))
      if (!hit) continue
      key = object "\t" fn "\t" step_sym[i]
      if (!(key in said)) { said[key] = 1; print key }
    }
  fn = ""
  nsteps = ntests = nback = 0
}
/^In archive / { flush(); archive = $0; sub(/^In archive /, "", archive); sub(/:$/, "", archive); next }
/:[ \t]+file format / {
  flush()
  member = $0
  sub(/:[ \t]+file format.*$/, "", member)
  # A lone object is named by its path; an archive's member by its name.
  if (member ~ /\//) archive = ""
  object = archive != "" ? archive "(" member ")" : member
  next
}
/^Disassembly of section/ { flush(); next }
/^[0-9a-f]+ <.*>:$/ {
  flush()
  fn = $0
  sub(/^[0-9a-f]+ </, "", fn)
  sub(/>:$/, "", fn)
  start = hex($1)
  next
}
fn != "" && /^ *[0-9a-f]+:\t/ {
  at = $1
  sub(/:$/, "", at)
  a = hex(at)
  split($0, parts, "\t")
  insn = parts[2]
  if (insn ~ /^j[a-z]* +[0-9a-f]+ </) {
    split(insn, w, / +/)
    t = hex(w[2])
    if (t >= start && t <= a) { nback++; back_from[nback] = a; back_to[nback] = t }
  }
  if (match($0, /R_X86_64_[A-Z0-9_]+\t[^\t]*$/)) {
    sym = substr($0, RSTART, RLENGTH)
    sub(/^R_X86_64_[A-Z0-9_]+\t/, "", sym)
    sub(/[-+]0x[0-9a-f]+$/, "", sym)
    if (sym ~ STEPS) { nsteps++; step_at[nsteps] = a; step_sym[nsteps] = sym }
    if (sym ~ TESTS) { ntests++; test_at[ntests] = a }
  }
}
END { flush() }

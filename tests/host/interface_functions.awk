# Reads clang's text dump of declarations (-Xclang -ast-dump) and prints one
# line per function of the interface: "C name" for a function with C
# linkage, "CXX Qualified::name" for a C++ one. With -v dir=FOLDER it takes
# every function declared at file scope, inside extern "C" or inside a
# namespace in a header of that folder, neither static nor inline (a member
# of a class is not taken); with -v marked=1 every function annotated
# "psx_exported" (PSX_EXPORTED), wherever declared.
# The dump names a file only where it changes; a location without one lies
# in the file named last.
function last_path(text,    m, found) {
    found = ""
    while (match(text, /\/[^ :<>,']+:[0-9]+:[0-9]+/)) {
        m = substr(text, RSTART, RLENGTH)
        sub(/:[0-9]+:[0-9]+$/, "", m)
        found = m
        text = substr(text, RSTART + RLENGTH)
    }
    return found
}
function emit(d) {
    if (name[d] != "" && !(name[d] in seen)) {
        seen[name[d]] = 1
        print (clink[d] ? "C " : "CXX ") name[d]
    }
    name[d] = ""
}
{
    if (!match($0, /^[| `]*[|`]-[A-Za-z]+/)) {
        p = last_path($0)
        if (p != "") current = p
        next
    }
    head = substr($0, 1, RLENGTH)
    kind = head
    sub(/^[| `]*[|`]-/, "", kind)
    depth = (length(head) - length(kind)) / 2
    file = current
    if (match($0, /^[| `]*[|`]-[A-Za-z]+ 0x[0-9a-f]+ (prev 0x[0-9a-f]+ )?<\/[^ :<>,]+:[0-9]+:[0-9]+/)) {
        f = substr($0, 1, RLENGTH)
        sub(/^.*</, "", f)
        sub(/:[0-9]+:[0-9]+$/, "", f)
        file = f
    }
    p = last_path($0)
    if (p != "") current = p
    # A marked function: the annotation is a child of its declaration.
    if (marked && kind == "AnnotateAttr" && $0 ~ /"psx_exported"/ && kinds[depth - 1] == "FunctionDecl") {
        name[depth - 1] = fname[depth - 1]
        clink[depth - 1] = flink[depth - 1]
        emit(depth - 1)
    }
    kinds[depth] = kind
    words = $0
    sub(/ '.*$/, "", words)
    n = split(words, w, " ")
    label[depth] = w[n]
    if (kind != "FunctionDecl") next
    c = 0
    scope = ""
    inside = 1
    for (d = 1; d < depth; ++d) {
        if (kinds[d] == "LinkageSpecDecl") c = 1
        else if (kinds[d] == "NamespaceDecl") scope = scope label[d] "::"
        else inside = -1
    }
    fname[depth] = scope w[n]
    flink[depth] = c
    if (marked || inside != 1 || index(file, dir "/") != 1) next
    tail = $0
    sub(/^.*'/, "", tail)
    if (tail ~ /(^| )(static|inline)( |$)/ || $0 ~ / implicit /) next
    name[depth] = fname[depth]
    clink[depth] = c
    emit(depth)
}

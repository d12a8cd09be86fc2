#!/usr/bin/env python3
"""Turns webview2-vtables.txt (the slot list of the browser runtime's
interfaces) into sources for the Windows tests.

    webview2_list.py slots LIST OUT   X-macro tables of every slot and identifier,
                                      which the slot test holds our header against
    webview2_list.py stubs LIST OUT   for the test loader: one base class per
                                      interface whose every method answers E_NOTIMPL
                                      and logs that it was called
"""
import sys


def read_list(path):
    interfaces = []
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(" | ")]
            if fields[0] == "interface":
                current = {"name": fields[1], "iid": fields[2], "base": fields[3].split()[1],
                           "first": int(fields[4].split()[1]), "slots": []}
                interfaces.append(current)
            elif fields[0] == "slot":
                current["slots"].append((int(fields[1]), fields[2], fields[3]))
            elif fields[0] == "end":
                if fields[1] != current["name"]:
                    sys.exit(f"end of {fields[1]} inside {current['name']}")
                current["end"] = int(fields[2].split()[1])
    return interfaces


def write_slots(interfaces, out):
    lines = ["// Generated from webview2-vtables.txt. Do not edit.", "#pragma once"]
    for i in interfaces:
        rows = " ".join(f"X({i['name']}, {m}, {n})" for n, m, _ in i["slots"])
        lines.append(f"#define BILLING_SLOTS_{i['name']}(X) {rows}")
    lines.append("#define BILLING_ALL_SLOTS(X) " + " ".join(f"BILLING_SLOTS_{i['name']}(X)" for i in interfaces))
    lines.append("#define BILLING_ALL_IIDS(X) " + " ".join(
        f"X({i['name']}, \"{i['iid']}\")" for i in interfaces if i["iid"] != "-"))
    lines.append(f"inline constexpr int kListedSlotCount = {sum(len(i['slots']) for i in interfaces)};")
    out.write("\n".join(lines) + "\n")


def param_names(params):
    """The parameter list with the names commented out (the stubs use none)."""
    inner = params.strip()[1:-1].strip()
    if not inner:
        return "()", []
    decl, names = [], []
    for k, p in enumerate(x.strip() for x in inner.split(",")):
        p = p.replace("const ", "")
        parts = p.replace("*", " * ").split()
        if len(parts) >= 2 and parts[-1] not in ("*",) and not parts[-1].isupper() and parts[-1][0].islower():
            name = parts[-1]
            type_ = p[: p.rfind(name)].strip()
        else:
            name = f"a{k}"
            type_ = p
        decl.append(f"{type_} /*{name}*/")
        names.append(name)
    return "(" + ", ".join(decl) + ")", names


def write_stubs(interfaces, out):
    lines = ["// Generated from webview2-vtables.txt. Do not edit.", "#pragma once",
             '#include "host/win/webview2.h"', "",
             "namespace fake {", "",
             "// Records a call the test loader does not implement.",
             "HRESULT notImplemented(const char* method) noexcept;", ""]
    by_name = {i["name"]: i for i in interfaces}
    for i in interfaces:
        base = f"Stub{i['base']}" if i["base"] in by_name else i["base"]
        lines.append(f"template <class Interface = {i['name']}>")
        if base == i["base"]:
            lines.append(f"struct Stub{i['name']} : Interface {{")
        else:
            lines.append(f"struct Stub{i['name']} : {base}<Interface> {{")
        for n, m, params in i["slots"]:
            decl, _ = param_names(params)
            lines.append(f"    HRESULT STDMETHODCALLTYPE {m}{decl} override {{ return notImplemented(\"{i['name']}.{m}\"); }}")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace fake")
    out.write("\n".join(lines) + "\n")


def main():
    mode, list_path, out_path = sys.argv[1:4]
    interfaces = read_list(list_path)
    with open(out_path, "w", encoding="utf-8") as out:
        {"slots": write_slots, "stubs": write_stubs}[mode](interfaces, out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Rebuilds the example values that embed other examples (capability containers, handover
containers, S1AP messages) from the hand-written ones. Run from this folder with the path of
a built asn1tool: python3 make-derived.py ../../../../build/sim/ue/asn1tool"""
import json
import subprocess
import sys

TOOL = sys.argv[1]


def encode(pdu, value):
    return subprocess.run([TOOL, "encode", pdu, "-"], input=json.dumps(value), capture_output=True, text=True,
                          check=True).stdout.strip()


def load(name):
    with open(name) as f:
        return json.load(f)


def save(name, value):
    with open(name, "w") as f:
        json.dump(value, f, indent=1)
        f.write("\n")


cap = encode("UE-EUTRA-Capability", load("ue-eutra-capability.json"))
uci = {"rrc-TransactionIdentifier": 1, "criticalExtensions": {"c1": {"ueCapabilityInformation-r8": {
    "ue-CapabilityRAT-ContainerList": [{"rat-Type": "eutra", "ueCapabilityRAT-Container": cap}],
    "nonCriticalExtension": {"nonCriticalExtension": {"nonCriticalExtension": {}}}}}}}
save("ue-capability-information.json", uci)
save("ul-dcch-ue-capability-information.json", {"message": {"c1": {"ueCapabilityInformation": uci}}})
save("ue-radio-access-capability-information.json",
     {"criticalExtensions": {"c1": {"ueRadioAccessCapabilityInformation-r8": {"ue-RadioAccessCapabilityInfo": uci}}}})

mib = load("mib.json")["message"]
sib1 = load("sib1.json")["message"]["c1"]["systemInformationBlockType1"]
si = load("sysinfo-sib2-sib3-sib5.json")["message"]["c1"]["systemInformation"]
sib2 = si["criticalExtensions"]["systemInformation-r8"]["sib-TypeAndInfo"][0]["sib2"]
reconf = load("rrc-reconfiguration.json")["message"]["c1"]["rrcConnectionReconfiguration"]
reconf = reconf["criticalExtensions"]["c1"]["rrcConnectionReconfiguration-r8"]
rrcd = dict(reconf["radioResourceConfigDedicated"])
rrcd["srb-ToAddModList"] = [
    {"srb-Identity": 1, "rlc-Config": {"defaultValue": None}, "logicalChannelConfig": {"defaultValue": None}},
    {"srb-Identity": 2, "rlc-Config": {"defaultValue": None}, "logicalChannelConfig": {"defaultValue": None}}]
rrcd["rlf-TimersAndConstants-r9"] = {"release": None}
hpi = {"criticalExtensions": {"c1": {"handoverPreparationInformation-r8": {
    "ue-RadioAccessCapabilityInfo": [{"rat-Type": "eutra", "ueCapabilityRAT-Container": cap}],
    "as-Config": {"sourceMeasConfig": reconf["measConfig"], "sourceRadioResourceConfig": rrcd,
                  "sourceSecurityAlgorithmConfig": {"cipheringAlgorithm": "eea1", "integrityProtAlgorithm": "eia1"},
                  "sourceUE-Identity": "'0000000001100100'B", "sourceMasterInformationBlock": mib,
                  "sourceSystemInformationBlockType1": sib1, "sourceSystemInformationBlockType2": sib2,
                  "antennaInfoCommon": {"antennaPortsCount": "an2"}, "sourceDl-CarrierFreq": 1300,
                  "sourceOtherConfig-r9": {}},
    "rrm-Config": {"ue-InactiveTime": "s10",
                   "candidateCellInfoList-r10": [{"physCellId-r10": 302, "dl-CarrierFreq-r10": 1300, "rsrpResult-r10": 50}]},
    "as-Context": {"reestablishmentInfo": {"sourcePhysCellId": 301, "targetCellShortMAC-I": "'0000000000000000'B"}},
    "nonCriticalExtension": {"ue-ConfigRelease-r9": "rel10"}}}}}
save("handover-preparation-information.json", hpi)
save("handover-command.json", {"criticalExtensions": {"c1": {"handoverCommand-r8": {
    "handoverCommandMessage": load("rrc-handover-reconfiguration.json")}}}})

plmn = "00f110"
s2t = {"rRC-Container": encode("HandoverPreparationInformation", hpi),
       "targetCell-ID": {"pLMNidentity": plmn, "cell-ID": "'0000000000000001001000110100'B"},
       "uE-HistoryInformation": [{"e-UTRAN-Cell": {
           "global-Cell-ID": {"pLMNidentity": plmn, "cell-ID": "'0000000000000001001000110101'B"},
           "cellType": {"cell-Size": "small"}, "time-UE-StayedInCell": 120}}]}
save("s1ap-source-to-target-container.json", s2t)
save("s1ap-target-to-source-container.json",
     {"rRC-Container": encode("HandoverCommand", load("handover-command.json"))})
save("s1ap-handover-required.json", {"initiatingMessage": {"procedureCode": 0, "criticality": "reject", "value": {
    "protocolIEs": [
        {"id": 0, "criticality": "reject", "value": 3000000000},
        {"id": 8, "criticality": "reject", "value": 7},
        {"id": 1, "criticality": "reject", "value": "intralte"},
        {"id": 2, "criticality": "ignore", "value": {"radioNetwork": "handover-desirable-for-radio-reason"}},
        {"id": 4, "criticality": "reject", "value": {"targeteNB-ID": {
            "global-ENB-ID": {"pLMNidentity": plmn, "eNB-ID": {"macroENB-ID": "'00000000000000011011'B"}},
            "selected-TAI": {"pLMNidentity": plmn, "tAC": "0007"}}}},
        {"id": 104, "criticality": "reject", "value": encode("SourceeNB-ToTargeteNB-TransparentContainer", s2t)}]}}})

# golden.txt: every example's encoding (each one checked by the tshark test)
with open("golden.txt") as f:
    rows = [line.split()[:2] for line in f if line.strip()]
with open("golden.txt", "w") as f:
    for pdu, name in rows:
        f.write("%s %s %s\n" % (pdu, name, encode(pdu, load(name))))

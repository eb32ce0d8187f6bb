import { useCallback, useRef, useState } from 'react';
import type { ProxyBackup, ProxyScan } from '../../shared/answers';
import { desktop, type CorvaneDesktop } from '../../shared/bridge';
import { failureText } from '../../shared/failure';
import {
  actionFailureText,
  backupAfter,
  chosenItems,
  defaultSelection,
  readActionResult,
  readScan,
  scanBackup,
  type ProxyBusy,
  type ProxyMode,
  type ProxyOutcome,
} from './proxy_repair';

type ProxyBridge = Pick<CorvaneDesktop, 'inspectProxyResidue' | 'cleanProxyResidue' | 'restoreProxyResidue'>;

function proxyBridge(): ProxyBridge | null {
  const b = desktop() as Partial<ProxyBridge> | undefined;
  if (!b) return null;
  const ok =
    typeof b.inspectProxyResidue === 'function' &&
    typeof b.cleanProxyResidue === 'function' &&
    typeof b.restoreProxyResidue === 'function';
  return ok ? (b as ProxyBridge) : null;
}

export interface ProxyRepairState {
  available: boolean;
  scan: ProxyScan | null;
  selection: string[];
  busy: ProxyBusy;
  error: string;
  outcome: ProxyOutcome | null;
  backup: ProxyBackup | null;
  dialog: ProxyMode | null;
  inspect: () => void;
  toggle: (id: string, ticked: boolean) => void;
  openDialog: (mode: ProxyMode) => void;
  closeDialog: () => void;
  confirm: () => void;
}

/**
 * The repair screen's state. It lives as long as the screen: leaving the page forgets the
 * scan, the selection, the outcome and the known backup.
 */
export function useProxyRepair(): ProxyRepairState {
  const [bridge] = useState(proxyBridge);
  const [scan, setScan] = useState<ProxyScan | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [busy, setBusy] = useState<ProxyBusy>(null);
  const [error, setError] = useState('');
  const [outcome, setOutcome] = useState<ProxyOutcome | null>(null);
  const [backup, setBackup] = useState<ProxyBackup | null>(null);
  const [dialog, setDialog] = useState<ProxyMode | null>(null);
  // Refuses a second start before the busy state has been drawn.
  const inFlight = useRef(false);
  const current = useRef({ scan, selection, backup, dialog });
  current.current = { scan, selection, backup, dialog };

  const inspect = useCallback(() => {
    if (!bridge || inFlight.current) return;
    inFlight.current = true;
    setBusy('inspect');
    setError('');
    setScan(null);
    setSelection([]);
    Promise.resolve()
      .then(() => bridge.inspectProxyResidue())
      .then((answer) => {
        const got = readScan(answer);
        if (!got) throw '未取得有效明细';
        return got;
      })
      .then(
        (got) => {
          setScan(got);
          setSelection(defaultSelection(got));
          setBackup(scanBackup(got));
        },
        (err) => setError(`检测失败：${failureText(err)}`),
      )
      .finally(() => {
        inFlight.current = false;
        setBusy(null);
      });
  }, [bridge]);

  const toggle = useCallback((id: string, ticked: boolean) => {
    setSelection((s) => (ticked ? (s.includes(id) ? s : [...s, id]) : s.filter((x) => x !== id)));
  }, []);

  const openDialog = useCallback((mode: ProxyMode) => setDialog(mode), []);
  const closeDialog = useCallback(() => setDialog(null), []);

  const confirm = useCallback(() => {
    const { scan: s, selection: sel, backup: known, dialog: mode } = current.current;
    if (!mode || inFlight.current || !bridge) return;
    const chosen = s ? chosenItems(s.items, sel) : [];
    if (mode === 'clean' && (!s || chosen.length === 0)) return;
    if (mode === 'restore' && !known) return;
    inFlight.current = true;
    setDialog(null);
    setBusy(mode);
    setError('');
    setOutcome(null);
    Promise.resolve()
      .then(() =>
        mode === 'clean'
          ? bridge.cleanProxyResidue(s!.scanId, chosen.map((i) => i.id))
          : bridge.restoreProxyResidue(known!.id),
      )
      .then((answer) => {
        const result = readActionResult(answer);
        if (!result) throw '操作结果未返回，请重新检测确认';
        return result;
      })
      .then(
        (result) => {
          setOutcome({ ...result, mode });
          setBackup((b) => backupAfter(result, b));
        },
        (err) => setError(actionFailureText(err)),
      )
      .finally(() => {
        setScan(null);
        setSelection([]);
        inFlight.current = false;
        setBusy(null);
      });
  }, [bridge]);

  return {
    available: !!bridge,
    scan,
    selection,
    busy,
    error,
    outcome,
    backup,
    dialog,
    inspect,
    toggle,
    openDialog,
    closeDialog,
    confirm,
  };
}

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/style';
import './styles/app.css';
import { desktopTransport } from '../shared/transport';
import { installBridge } from '../shared/bridge';
import { applyStoredAppearance, zoomSetterFrom } from './appearance/appearance';
import { App } from './shell/App';
import { BalanceAlertView } from './balance-alert/BalanceAlertView';
import { loadWebFonts } from './web_fonts';

const transport = desktopTransport(window);
const setZoom = zoomSetterFrom(transport ? (cmd, args) => transport.invoke(cmd, args) : null);

// Before the first render: appearance, then the bridge.
void applyStoredAppearance(setZoom);
const bridge = installBridge(window, transport);
loadWebFonts(document);

const root = createRoot(document.getElementById('root')!);
if (new URLSearchParams(window.location.search).has('balance-alert')) {
  root.render(
    <StrictMode>
      <BalanceAlertView />
    </StrictMode>,
  );
} else {
  root.render(
    <StrictMode>
      <App bridge={bridge} setZoom={setZoom} />
    </StrictMode>,
  );
}

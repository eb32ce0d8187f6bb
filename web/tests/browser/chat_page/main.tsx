// The support chat alone (it has no navigation entry in the program): the real view and its
// store, talking to the service stub on this page's own origin.
import { createRoot } from 'react-dom/client';
import '../../../src/shared/style';
import '../../../src/main/styles/app.css';
import { loadIdentity } from '../../../src/main/shell/identity';
import { SupportChat } from '../../../src/main/support/SupportChat';
import { useSupportChat } from '../../../src/main/support/support_chat';

const identity = loadIdentity();
const base = new URLSearchParams(location.search).get('base') ?? `${location.origin}/corvane-api`;

function ChatPage() {
  const chat = useSupportChat(base, identity.userId, identity.userName);
  return (
    <main className="main-area" style={{ height: '100vh' }}>
      <SupportChat chat={chat} />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<ChatPage />);

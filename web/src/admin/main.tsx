import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/style';
import './admin.css';
import { AdminApp } from './AdminApp';

createRoot(document.getElementById('admin-root')!).render(
  <StrictMode>
    <AdminApp />
  </StrictMode>,
);
